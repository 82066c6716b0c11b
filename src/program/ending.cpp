// SPDX-License-Identifier: MIT
#include "program/ending.h"

#include <cerrno>
#include <csignal>

#include "console/console.h"
#include "failures/error_line.h"
#include "failures/exit_status.h"
#include "failures/messages.h"
#include "failures/process_end.h"
#include "files/channels.h"
#include "system/error_output.h"

namespace stratto {

namespace {
// The place of the close inside the ending, for a report of its failure.
constexpr Location ending_location{0x1000, 0x00FF};
}  // namespace

void FailureState::note(const Failure& failed)
{
    if (first_failure) return;
    first_failure = failed.cause()
                        ? failed.cause()
                        : std::make_shared<const FailureCause>(unknown_cause(failed.code()));
}

void note_output_failure(Process& process)
{
    const int error = process.console.output_error();
    if (error != 0 && error != EPIPE) {
        process.failures.note(Failure(0, FailureCause{"standard output", {}, error}));
    }
}

void end_process(Process& process, int signal)
{
    note_output_failure(process);
    process.failures.handling_failure = true;
    try {
        process.channels.close_all();
    } catch (const Failure& failed) {
        // The channel that failed is closed by now: the report's own ending goes on with the rest.
        process.failures.current_failure = failed.code();
        process.failures.note(failed);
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
    note_output_failure(process);
    const auto& failed = process.failures.first_failure;
    // The break ends the run at once, so a reader that goes away after it was not the first.
    const int signal_after_line = process.failures.broken                   ? SIGINT
                                  : process.console.output_error() == EPIPE ? SIGPIPE
                                                                            : 0;
    throw ProcessEnd{signal, failed ? exit_status::failure : exit_status::success, failed,
                     signal_after_line};
}

void report_failure(Process& process, FailureCode code, Location location)
{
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
    process.failures.broken = true;
    try {
        process.console.write_report(message_text(message::interruption));
    } catch (const EndNow&) {}
    end_process(process);
}

}  // namespace stratto
