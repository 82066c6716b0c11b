// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <csignal>
#include <memory>
#include <new>
#include <string_view>

#include "command_line.h"
#include "console/console.h"
#include "console/terminal.h"
#include "converter/converter.h"
#include "failures/fatal_signal.h"
#include "failures/process_end.h"
#include "files/channels.h"

int main(int argc, char** argv)
{
    using namespace stratto;
    // First of all: an argument is answered with no terminal mode changed and no file opened.
    if (const auto status = answer_arguments(argc, argv)) return *status;
    // A reader of standard output that goes away ends the run quietly, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    install_fatal_signal_handlers();

    const ConsoleStreams streams{::isatty(0) == 1, ::isatty(1) == 1};
    int signal = 0;
    try {
        // Declared first, so it is put back last, after every channel is closed.
        std::unique_ptr<Terminal> terminal = open_terminal(streams.input_is_console);
        ChannelTable channels;
        Console console(streams, terminal.get());
        try {
            Converter(console, channels).run();
        } catch (const ProcessEnd& end) {
            signal = end.signal;
        }
    } catch (const std::bad_alloc&) {
        // Not even the program's own state fits: the start-up failure's report, without a place.
        constexpr std::string_view report = "\r\nMemoria esaurita\r\n";
        [[maybe_unused]] const auto written = ::write(1, report.data(), report.size());
    }
    if (signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return 0;
}
