// SPDX-License-Identifier: MIT
// Micro-benchmarks of the hot paths: the whole conversion of a source (the per-byte loop with
// its flushes and key polls), one line printed into the screen model or onto redirected
// standard output, the renderer's frame, and the terminal's show and look between frames.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "corpus.h"
#include "failures/process_end.h"
#include "files/channels.h"
#include "program/dialogue.h"
#include "support/temp_directory.h"
#include "terminal/renderer.h"
#include "terminal/tty_terminal.h"
#include "text/line_room.h"

namespace {

using namespace stratto;

constexpr std::size_t source_bytes = std::size_t{8} << 20;

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write " + path.string());
    }
    ::close(fd);
}

// A working directory holding the source a.txt and the standard input of a run: the answers,
// then a hole that reads as zero bytes, one per flushed line (byte 0 is neither Esc nor "1").
class Workspace {
public:
    explicit Workspace(bool binary)
    {
        const std::filesystem::path& path = directory_.path();
        bench::Random random;
        std::string source;
        if (binary) {
            bench::fill_binary(random, source, source_bytes);
        } else {
            bench::fill_lines(random, source, source_bytes, 40);
        }
        write_file(path / "a.txt", source);
        for (const char* mode : {"1", ""}) {
            const auto input = path / (std::string("input-") + (*mode ? "read" : "write"));
            write_file(input, std::string("a.txt\r") + mode + "\r\r");
            std::filesystem::resize_file(input, source_bytes + 64);
        }
    }
    [[nodiscard]] const std::filesystem::path& path() const { return directory_.path(); }

private:
    test::TempDirectory directory_;
};

// One conversion by the real program, standard output on /dev/null.
void convert_once(const std::filesystem::path& input, int null_fd)
{
    const int input_fd = ::open(input.c_str(), O_RDONLY);
    if (input_fd < 0) throw std::runtime_error("cannot open " + input.string());
    {
        ChannelTable channels;
        Console console(ConsoleStreams{false, false, input_fd, null_fd}, nullptr);
        try {
            Dialogue(console, channels).run();
        } catch (const ProcessEnd&) {}
    }
    ::close(input_fd);
}

void conversion(benchmark::State& state, bool binary, bool writing)
{
    const Workspace workspace(binary);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workspace.path());
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const auto input = workspace.path() / (writing ? "input-write" : "input-read");
    for (auto _ : state) convert_once(input, null_fd);
    ::close(null_fd);
    std::filesystem::current_path(previous);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes));
}

void BM_ConvertText(benchmark::State& state) { conversion(state, false, state.range(0) != 0); }
void BM_ConvertBinary(benchmark::State& state) { conversion(state, true, state.range(0) != 0); }
BENCHMARK(BM_ConvertText)->ArgName("writing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBinary)->ArgName("writing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Lines as the conversion forms them: full rows, and short ones.
void print_lines(benchmark::State& state, Console& console)
{
    const std::string line(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) console.print_line(line);
    state.SetItemsProcessed(state.iterations());
}

void BM_PrintLineScreen(benchmark::State& state)
{
    Console console(ConsoleStreams{true, true, 0, 1}, nullptr);
    print_lines(state, console);
    benchmark::DoNotOptimize(console.screen().cell(1, 1));
}
BENCHMARK(BM_PrintLineScreen)->Arg(0)->Arg(20)->Arg(79);

// The conversion's lines, which the screen keeps as text: `lines_per_look` lines between two
// looks at the cells, as between two frames (1: every line is laid into cells at once).
void BM_PrintConvertedLineScreen(benchmark::State& state)
{
    Console console(ConsoleStreams{true, true, 0, 1}, nullptr);
    LineRoom room{};
    room.fill('x');
    const auto length = static_cast<std::size_t>(state.range(0));
    const std::int64_t lines_per_look = state.range(1);
    std::int64_t lines = 0;
    for (auto _ : state) {
        console.lines().put_line(room, length);
        if (++lines == lines_per_look) {
            lines = 0;
            benchmark::DoNotOptimize(console.screen().cell(1, 1));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintConvertedLineScreen)
    ->ArgNames({"length", "lines_per_look"})
    ->Args({0, 1000})
    ->Args({20, 1000})
    ->Args({79, 1000})
    ->Args({79, 1});

void BM_PrintLineRedirected(benchmark::State& state)
{
    const int null_fd = ::open("/dev/null", O_WRONLY);
    {
        Console console(ConsoleStreams{false, false, 0, null_fd}, nullptr);
        print_lines(state, console);
    }
    ::close(null_fd);
}
BENCHMARK(BM_PrintLineRedirected)->Arg(0)->Arg(20)->Arg(79);

// The renderer's frame on the blue screen of a conversion: the window full of converted lines.
Screen converting_screen()
{
    Screen screen;
    screen.set_attribute(0x17);
    screen.clear();
    bench::Random random;
    for (int row = 1; row < Screen::window_rows; ++row) {
        screen.write_glyphs(std::string(20 + random.below(60), static_cast<char>('a' + row % 26)));
        screen.line_end();
    }
    return screen;
}

// A frame after `state.range(0)` new lines: none costs the look that finds nothing to send,
// one is the frame of a slow source, 24 that of a fast one (the whole window is new, so no
// scroll is sent).
void BM_RenderAfterLines(benchmark::State& state)
{
    Screen screen = converting_screen();
    Renderer renderer;
    std::string frame;
    renderer.render(screen, frame);
    std::string line(47, 'x');
    std::size_t bytes = 0;
    char letter = 'a';
    for (auto _ : state) {
        for (std::int64_t n = 0; n < state.range(0); ++n) {
            // Each line unlike the one it scrolls over, as in a real source.
            letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
            line.assign(line.size(), letter);
            screen.write_glyphs(line);
            screen.line_end();
        }
        frame.clear();
        renderer.render(screen, frame);
        bytes += frame.size();
    }
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RenderAfterLines)->ArgName("lines")->Arg(0)->Arg(1)->Arg(24);

// The whole screen painted after a command has written over it.
void BM_RenderRepaint(benchmark::State& state)
{
    const Screen screen = converting_screen();
    Renderer renderer;
    std::string frame;
    for (auto _ : state) {
        renderer.invalidate();
        frame.clear();
        renderer.render(screen, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_RenderRepaint);

// What the conversion pays after every line on a terminal when no frame and no look is due:
// a count, and a clock read (no system call) once in so many lines.
void BM_ShowAndLookWithNothingDue(benchmark::State& state)
{
    winsize size{};
    size.ws_row = Screen::rows;
    size.ws_col = Screen::columns;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const auto drain = [master] {
        char bytes[4096];
        while (::read(master, bytes, sizeof bytes) > 0) {}
    };
    {
        TtyTerminal terminal(slave, true, TerminalKind::xterm);  // closes the slave
        Screen screen = converting_screen();
        terminal.show(screen, true);
        drain();
        std::deque<Key> keys;
        for (auto _ : state) {
            terminal.show_if_due(screen);
            terminal.collect_keys_if_due(keys);
        }
        drain();
    }
    ::close(master);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowAndLookWithNothingDue);

}  // namespace

BENCHMARK_MAIN();
