// SPDX-License-Identifier: MIT
// Page sizes, the key "1" and Esc during a conversion, driven as a script drives them: after
// the page-size answer, one byte per flushed line, and the answer of every stop.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace stratto::test {
namespace {

const std::string dialogue_start = "\r\nDurante la conversione 1=Ferma Esc=Esce\r\n\r\n"
                                   "Nome del file da convertire su STRATTO.TXT ?  RET=Dir a.txt\r\n"
                                   "1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  1\r\n"
                                   "Attendere ! Conversione di a.txt di  21  byte In Corso !\r\n"
                                   "Paginazione ? Return=Nessuna  ";
// Seven lines of three bytes each: line n is flushed when byte 3n is read.
const std::string source = "L1\rL2\rL3\rL4\rL5\rL6\rL7\r";

std::string line(int n) { return "L" + std::to_string(n) + "\r\n"; }
std::string stop_after(int n)
{
    return line(n) + "   --------------- Byte  " + std::to_string(3 * n + 1) +
           "  Su  21   Return=continua --------------\r\n";
}
std::string lines(int first, int last)
{
    std::string shown;
    for (int n = first; n <= last; ++n) shown += line(n);
    return shown;
}
const std::string finished = "\r\nFine Conversione !\r\n";

struct PagingCase {
    const char* name;
    std::string page_answer;
    std::string after_answer;  // polled bytes and stop answers, in the order they are taken
    std::string shown;
};

class Paging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(Paging, StopsWhereItMust)
{
    const PagingCase& c = GetParam();
    TempDirectory directory;
    directory.write("a.txt", source);
    const auto run =
        run_program(directory.path(), "a.txt\r1\r" + c.page_answer + "\r" + c.after_answer);
    EXPECT_EQ(run.output, dialogue_start + c.page_answer + "\r\n" + c.shown);
    EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    PageSizes, Paging,
    ::testing::Values(
        PagingCase{"EveryLine", "1", "k\rk\rk\rk\rk\rk\rk\r",
                   stop_after(1) + stop_after(2) + stop_after(3) + stop_after(4) + stop_after(5) +
                       stop_after(6) + stop_after(7) + finished},
        PagingCase{"ThreeCountedAfreshAfterTheKeyOne", "3", "k1\rkkk\rkk",
                   line(1) + stop_after(2) + lines(3, 4) + stop_after(5) + lines(6, 7) + finished},
        PagingCase{"NineteenRoundsToSingleAndStops", "2.9999999", "kkk\rkkk\rk",
                   lines(1, 2) + stop_after(3) + lines(4, 5) + stop_after(6) + line(7) + finished},
        PagingCase{"NoneForReturn", "", "kkkkkkk", lines(1, 7) + finished},
        PagingCase{"NoneForZero", "0", "kkkkkkk", lines(1, 7) + finished},
        PagingCase{"NoneForAFraction", "2.5", "kkkkkkk", lines(1, 7) + finished},
        PagingCase{"NoneForANegativeSize", "-4", "kkkkkkk", lines(1, 7) + finished},
        PagingCase{"NoneForATinySize", "1E-50", "kkkkkkk", lines(1, 7) + finished},
        PagingCase{"NoneForText", "abc", "kkkkkkk", lines(1, 7) + finished},
        PagingCase{"TheKeyOneStopsWhateverTheSize", "", "k1\rkkkk1\r",
                   line(1) + stop_after(2) + lines(3, 6) + stop_after(7) + finished},
        PagingCase{"EscAtAStopErasesTheAnswerAndGoesOn", "1", "k\x1b\rk\x1b\r\x1b",
                   stop_after(1) + stop_after(2) + line(3)},
        PagingCase{"EscAsTheKeyEndsTheRun", "", "kk\x1b", lines(1, 3)},
        PagingCase{"TooLargeForSingleEndsThroughTheTrap", "1E39", "kkkkkkk",
                   "File a.txt Inesistente !\r\n"},
        PagingCase{"TooLargeForDoubleEndsThroughTheTrap", "1E309", "",
                   "File a.txt Inesistente !\r\n"},
        PagingCase{"BadSuffixEndsThroughTheTrap", "1.5%", "", "File a.txt Inesistente !\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Paging, StopAtTheLastByteShowsAPositionPastTheLength)
{
    TempDirectory directory;
    directory.write("a.txt", std::string(79, 'x'));
    const auto run = run_program(directory.path(), "a.txt\r1\r1\rk\r");
    EXPECT_EQ(run.output,
              "\r\nDurante la conversione 1=Ferma Esc=Esce\r\n\r\n"
              "Nome del file da convertire su STRATTO.TXT ?  RET=Dir a.txt\r\n"
              "1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  1\r\n"
              "Attendere ! Conversione di a.txt di  79  byte In Corso !\r\n"
              "Paginazione ? Return=Nessuna  1\r\n" +
                  std::string(79, 'x') +
                  "\r\n   --------------- Byte  80  Su  79   Return=continua --------------\r\n" +
                  finished);
}

TEST(Paging, RefusedStopAnswerAsksWithTheStopPromptAlone)
{
    TempDirectory directory;
    directory.write("a.txt", "a\rb\r");
    const auto run = run_program(directory.path(), "a.txt\r1\r1\rka,b\r\rk\r");
    EXPECT_EQ(run.output,
              "\r\nDurante la conversione 1=Ferma Esc=Esce\r\n\r\n"
              "Nome del file da convertire su STRATTO.TXT ?  RET=Dir a.txt\r\n"
              "1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  1\r\n"
              "Attendere ! Conversione di a.txt di  4  byte In Corso !\r\n"
              "Paginazione ? Return=Nessuna  1\r\n"
              "a\r\n   --------------- Byte  3  Su  4   Return=continua --------------a,b\r\n"
              "\r\nRicominciare da capo\r\nReturn=continua --------------\r\n"
              "b\r\n   --------------- Byte  5  Su  4   Return=continua --------------\r\n" +
                  finished);
}

}  // namespace
}  // namespace stratto::test
