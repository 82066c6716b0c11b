// SPDX-License-Identifier: MIT
#include "failures/report.h"

#include <gtest/gtest.h>

#include "failures/messages.h"

namespace stratto::test {
namespace {

// Each row pairs a code with the complete report, including the CR LF before and after it, so a
// change in framing or spacing fails as surely as a wrong text.
struct ReportCase {
    FailureCode code;
    std::string expected;
};

TEST(FailureReport, BytesForEveryKindOfCode)
{
    // The offset has leading zeros on purpose: it must print as 00AB, four digits, not AB.
    const Location location{0x1000, 0x00AB};
    const ReportCase cases[] = {
        {61, "\r\nDisco pieno nel riga Manca il numero di riga in modulo STRATTO  all'indirizzo "
             "1000:00AB\r\n"},
        // Codes without a row of their own.
        {1, "\r\nErrore non visualizzabile nel riga Manca il numero di riga in modulo STRATTO  "
            "all'indirizzo 1000:00AB\r\n"},
        {200, "\r\nErrore non visualizzabile nel riga Manca il numero di riga in modulo STRATTO  "
              "all'indirizzo 1000:00AB\r\n"},
        {54, "\r\nErrata modalit\x85 di accesso al file nel riga Manca il numero di riga in modulo "
             "STRATTO  all'indirizzo 1000:00AB\r\n"},
        {0x9007, "\r\nSpazio stack esaurito nel riga Manca il numero di riga in modulo STRATTO  "
                 "all'indirizzo 1000:00AB\r\n"},
        // From 0x9400 the line-number pieces go; from 0x9800 only the text stands.
        {0x9400, "\r\nManca il numero di riga in modulo STRATTO  all'indirizzo 1000:00AB\r\n"},
        {0x9800, "\r\nE' necessaria una versione DOS 2.10 o successiva\r\n"},
        {0x9804, "\r\nSpazio memoria a distanza alterato\r\n"},
    };
    // The code is streamed in decimal, so a failing row 0x9007 shows up as 36871.
    for (const auto& c : cases) EXPECT_EQ(failure_report(c.code, location), c.expected) << c.code;
}

// Before the dialogue runs there is no call site to tell.
TEST(FailureReport, AtTheStartTheTextAlone)
{
    // No location is passed here, so the report is just the text between its two CR LF pairs.
    EXPECT_EQ(start_failure_report(failure::out_of_memory), "\r\nMemoria esaurita\r\n");
}

TEST(FailureReport, LocationIsUpperCaseHexadecimal)
{
    // The space after \x85 also ends the hex escape; an "a" directly behind it would be read as
    // another hex digit.
    EXPECT_EQ(failure_report(55, Location{0xBEEF, 0x0A0F}),
              "\r\nFile gi\x85 aperto nel riga Manca il numero di riga in modulo STRATTO  "
              "all'indirizzo BEEF:0A0F\r\n");
}

TEST(MessageText, RowsFallbackAndEnd)
{
    // Texts come back without added framing: 0x8001 keeps its own trailing CR and 0x1044 has none.
    // 0x1001 yields the same fallback text that the report for code 1 carries, and 0x0000 and
    // 0xFFFF try both ends of the 16-bit key range.
    const std::pair<std::uint16_t, std::string_view> cases[] = {
        {0x1044, "Periferica non disponibile"},
        {0x104A, "Riassegnazione di nome tra unit\x85 disco diverse"},
        {0x800D, "*Interruzione*"},
        {0x8001, "Byte liberi\r"},
        {0x9AFF, "\r\nerrore durante l'esecuzione "},
        {0x9A00, "R6000\r\n- overflow dello stack\r\n"},
        {0x1001, "Errore non visualizzabile"},
        {0x10FE, "Errore non visualizzabile"},
        {0x0000, "Errore non visualizzabile"},
        {0xFFFF, "Errore non visualizzabile"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(message_text(key), text) << key;
}

}  // namespace
}  // namespace stratto::test
