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

void note_output_failure(RunState& run)
{
    const int error = run.console.output_error();
    if (error != 0 && error != EPIPE) {
        run.failures.note(Failure(0, FailureCause{"standard output", {}, error}));
    }
}

void end_process(RunState& run, int signal)
{
    note_output_failure(run);
    run.failures.handling_failure = true;
    try {
        run.channels.close_all();
    } catch (const Failure& failed) {
        // The channel that failed is closed by now: the report's own ending goes on with the rest.
        run.failures.current_failure = failed.code();
        run.failures.note(failed);
        report_failure(run, failed.code(), ending_location);
    }
    try {
        const FailureCode code = run.failures.current_failure;
        if (code != 0 && code < failure::first_unlocated && run.console.both_streams_console()) {
            run.console.write_report("\r\n");
            run.console.write_report(message_text(message::press_a_key));
            run.console.wait_for_fresh_key();
            run.console.write_report("\r\n");
        }
        run.console.bring_up_to_date();
    } catch (const EndNow& now) {
        if (signal == 0) signal = now.signal;
    }
    note_output_failure(run);
    const auto& failed = run.failures.first_failure;
    // The break key ends the run at once, so a reader that goes away after it was not the first.
    const int signal_after_line = run.failures.broken                   ? SIGINT
                                  : run.console.output_error() == EPIPE ? SIGPIPE
                                                                        : 0;
    throw ProcessEnd{signal, failed ? exit_status::failure : exit_status::success, failed,
                     signal_after_line};
}

void report_failure(RunState& run, FailureCode code, Location location)
{
    try {
        run.console.write_report(failure_report(code, location));
    } catch (const EndNow&) {
        // Nobody reads the report: the ending goes on all the same.
    }
    end_process(run);
}

void take_break(RunState& run)
{
    run.failures.current_failure = failure::break_key;
    run.failures.broken = true;
    try {
        run.console.write_report(message_text(message::interruption));
    } catch (const EndNow&) {}
    end_process(run);
}

}  // namespace stratto
