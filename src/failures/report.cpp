// SPDX-License-Identifier: MIT
#include "failures/report.h"

#include <cstdio>

#include "failures/messages.h"

namespace stratto {

namespace {
constexpr std::string_view module_name = "STRATTO ";  // the name padded to 8
}

Text failure_report(FailureCode code, Location location)
{
    Text report = "\r\n";
    // An ordinary code 64 is looked up under key 0x1040; any other code is its own key.
    report +=
        message_text(is_ordinary_failure(code) ? static_cast<std::uint16_t>(0x1000 + code) : code);
    // From `first_unlocated` up, `location` is ignored and the text stands alone between the line
    // breaks.
    if (code < failure::first_unlocated) {
        // The message key 0x9400 doubles as a bound: codes from there up skip the line part but
        // keep module and address.
        if (code < message::no_line_number) {
            // No line numbers here: "riga " and the missing-number text stand side by side.
            report += message_text(message::in);
            report += message_text(message::line);
            report += message_text(message::no_line_number);
        }
        report += message_text(message::module);
        report += module_name;
        report += message_text(message::at_address);
        // Exactly enough: two 16-bit numbers of four hex digits, the colon and the terminating
        // null.
        char address[10];
        std::snprintf(address, sizeof address, "%04X:%04X", location.program, location.site);
        report += address;
    }
    report += "\r\n";
    return report;
}

// Adds 0x1000 unconditionally, so `code` must be an ordinary failure's.
Text start_failure_report(FailureCode code)
{
    Text report = "\r\n";
    report += message_text(static_cast<std::uint16_t>(0x1000 + code));
    report += "\r\n";
    return report;
}

}  // namespace stratto
