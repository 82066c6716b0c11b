// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>

#include "command_line.h"
#include "console/console.h"
#include "console/display.h"
#include "failures/exit_status.h"
#include "failures/process_end.h"
#include "failures/report.h"
#include "files/channels.h"
#include "program/dialogue.h"
#include "program/filter.h"
#include "system/calls.h"
#include "system/error_output.h"

int main(int argc, char** argv)
{
    using namespace stratto;
    // First of all: an argument is answered with no terminal mode changed and no file opened.
    const auto command_line = read_command_line(argc, argv);
    if (const int* status = std::get_if<int>(&command_line)) return *status;
    open_closed_standard_streams();

    const GivenAnswers& given = *std::get_if<GivenAnswers>(&command_line);
    // The filter has neither screen nor keys: its console is redirected output alone, whatever
    // the streams are, and the terminal is never opened.
    const ConsoleStreams streams =
        given.filter ? ConsoleStreams{} : ConsoleStreams{::isatty(0) == 1, ::isatty(1) == 1};
    const LineEnd line_end = given.filter && !given.crlf ? LineEnd::lf : LineEnd::cr_lf;
    int signal = 0;
    int signal_after_line = 0;
    int status = exit_status::success;
    std::shared_ptr<const FailureCause> failed;
    try {
        // SIGPIPE and SIGXFSZ ignored too: a reader gone away and a write past the size
        // limit are errors of the write.
        install_fatal_signal_handlers();
        // Declared first, so it is put back last, after every channel is closed.
        std::unique_ptr<Display> terminal =
            given.filter ? nullptr : open_display(streams.input_is_console);
        ChannelTable channels;
        Console console(streams, terminal.get(), line_end);
        try {
            if (given.filter) Filter(console, channels, given).run();
            Dialogue(console, channels, given).run();
        } catch (const ProcessEnd& end) {
            signal = end.signal;
            signal_after_line = end.signal_after_line;
            status = end.status;
            failed = end.cause;
        }
    } catch (const Failure& start) {
        // A descriptor the program needs for itself cannot be had: the start ends before the
        // terminal is touched.
        status = exit_status::failure;
        failed = start.cause();
    } catch (const std::bad_alloc&) {
        // Not even the program's own state fits. The dialogue shows the start-up failure's
        // report, without a place; the filter's standard output is data, so it only gets the
        // standard-error line.
        if (given.filter) {
            failed = std::make_shared<const FailureCause>(memory_cause());
        } else {
            const Text report = start_failure_report(failure::out_of_memory);
            [[maybe_unused]] const WriteOutcome outcome =
                write_whole(1, report.data(), report.size());
        }
        status = exit_status::failure;
    }
    const auto end_by = [](int by) {
        if (by != 0) end_by_default_action(by);
    };
    // A signal that came too late to be noticed still ends the process as it asks.
    end_by(signal != 0 ? signal : pending_fatal_signal);
    // After the terminal is put back, so that the line never lands in the picture.
    if (failed) write_error_line(*failed);
    // A standard error nobody reads holds the line until a signal, which then ends the process.
    end_by(pending_fatal_signal);
    end_by(signal_after_line);
    return status;
}
