// SPDX-License-Identifier: MIT
#include "ending/ending.h"

#include "console/console.h"
#include "failures/messages.h"
#include "failures/process_end.h"
#include "files/channels.h"

namespace stratto {

namespace {
// The place of the close inside the ending, for a report of its failure.
constexpr Location ending_location{0x1000, 0x00FF};
}  // namespace

void end_process(Process& process, int signal)
{
    process.failures.handling_failure = true;
    try {
        process.channels.close_all();
    } catch (const Failure& failed) {
        // The channel that failed is closed by now: the report's own ending goes on with the rest.
        process.failures.current_failure = failed.code();
        report_failure(process, failed.code(), ending_location);
    }
    try {
        const FailureCode code = process.failures.current_failure;
        if (code != 0 && code < failure::first_unlocated &&
            process.console.both_streams_console()) {
            process.console.write_report("\r\n");
            process.console.write_report(message_text(message::press_a_key));
            process.console.wait_for_fresh_key();
            process.console.write_report("\r\n");
        }
        process.console.bring_up_to_date();
    } catch (const EndNow& now) {
        if (signal == 0) signal = now.signal;
    }
    throw ProcessEnd{signal, process.failures.reported ? 1 : 0};
}

void report_failure(Process& process, FailureCode code, Location location)
{
    process.failures.reported = true;
    try {
        process.console.write_report(failure_report(code, location));
    } catch (const EndNow&) {
        // Nobody reads the report: the ending goes on all the same.
    }
    end_process(process);
}

void take_break(Process& process)
{
    process.failures.current_failure = failure::break_key;
    try {
        process.console.write_report(message_text(message::interruption));
    } catch (const EndNow&) {}
    end_process(process);
}

}  // namespace stratto
