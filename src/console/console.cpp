// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "conversion/line_runs.h"
#include "failures/failure.h"
#include "failures/process_end.h"
#include "rules/number_text.h"
#include "system/calls.h"

namespace stratto {

namespace {

bool all_glyphs(std::string_view text)
{
    // The lowest code, without an early exit: a loop the compiler turns into vector code.
    unsigned char lowest = 255;
    for (char ch : text) lowest = std::min(lowest, static_cast<unsigned char>(ch));
    return lowest >= 32;
}

// Where a run of lines was written: `shown` bytes of it are to be shown.
struct RunWritten {
    RunTaken taken;
    std::size_t shown = 0;
};

// A run of lines converted into `start`, which has room for `room` bytes and a group's more,
// and given to the copy.
RunWritten write_run(char* start, std::size_t room, const LineRule& rule,
                     std::span<const unsigned char> bytes, std::size_t max_lines, LineRoom& line,
                     std::size_t& length, LineCopy& copy)
{
    std::memcpy(start, line.data(), length);
    LineRun run{start + length, length, start};
    const std::size_t used = convert_line_run(rule, bytes, run, max_lines, start + room);
    const auto done = static_cast<std::size_t>(run.lines_end - start);
    RunWritten written{{used, run.lines, {}}, done};
    if (run.lines != 0) {
        std::size_t flushed_by = 0;
        try {
            copy.put_lines(std::string_view(start, done), flushed_by);
        } catch (const Failure& failed) {
            // The line whose byte flushed the failing block is not shown, nor any after it.
            written.shown = std::string_view(start, flushed_by).rfind('\n') + 1;
            written.taken.lines =
                static_cast<std::size_t>(std::count(start, start + written.shown, '\n'));
            written.taken.failed = failed;
        }
    }
    length = run.length;
    std::memcpy(line.data(), run.lines_end, length);
    return written;
}

}  // namespace

// The conversion's lines on the screen model. A run is written to a buffer of its own, whose
// last lines the screen keeps as text.
class Console::ScreenLines final : public LineSink {
public:
    explicit ScreenLines(Console& console) : console_(console) {}

    void put_line(const LineRoom& line, std::size_t length) override
    {
        // From column 1 such a line needs no fitting, and the screen keeps it as text.
        if (!console_.screen_.print_glyph_line(line, length)) {
            console_.print_fitted_line(std::string_view(line.data(), length));
            return;
        }
        console_.display_.show_if_due(console_.screen_);
    }

    RunTaken take_run(std::span<const unsigned char> bytes, std::size_t max_lines, bool line_feeds,
                      LineRoom& line, std::size_t& length, LineCopy& copy) override
    {
        // No room where the screen would have to fit the lines as items.
        if (!console_.screen_.takes_glyph_lines()) return {};
        // Twice the room, as standard output's buffer: a run may write past its room.
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(2 * room);
        const RunWritten written =
            write_run(buffer_.get(), room - line_run_group_room,
                      LineRule{LineEnd::cr_lf, line_feeds}, bytes, max_lines, line, length, copy);
        if (written.taken.lines != 0 || written.taken.failed) {
            console_.screen_.print_glyph_lines(std::string_view(buffer_.get(), written.shown),
                                               written.taken.lines);
            console_.show();
        }
        return written.taken;
    }

    void bring_up_to_date() override { console_.bring_up_to_date(); }

private:
    static constexpr std::size_t room = StandardOutput::room();
    Console& console_;
    std::unique_ptr<char[]> buffer_;
};

// The conversion's lines on redirected standard output, a run written straight into its
// buffer.
class Console::OutputLines final : public LineSink {
public:
    OutputLines(Console& console, LineEnd line_end) : console_(console), line_end_(line_end) {}

    void put_line(const LineRoom& line, std::size_t length) override
    {
        if (console_.output_column_ != 0) {
            console_.print_fitted_line(std::string_view(line.data(), length));
            return;
        }
        console_.output_.write_line(line, length, line_end_);
        // The screen has not changed: only a frame due, if any, is drawn.
        console_.display_.show_if_due(console_.screen_);
    }

    RunTaken take_run(std::span<const unsigned char> bytes, std::size_t max_lines, bool line_feeds,
                      LineRoom& line, std::size_t& length, LineCopy& copy) override
    {
        StandardOutput& output = console_.output_;
        // Every line kept must end below the flush mark: one that reached it would have been
        // flushed at once.
        if (console_.output_column_ != 0) return {};
        const std::size_t room = output.room_below_flush();
        if (room < line_run_group_room) return {};
        const RunWritten written =
            write_run(output.end(), room - line_run_group_room, LineRule{line_end_, line_feeds},
                      bytes, max_lines, line, length, copy);
        if (written.taken.lines != 0 || written.taken.failed) {
            output.add(written.shown);
            console_.show();
        }
        return written.taken;
    }

    void bring_up_to_date() override { console_.bring_up_to_date(); }

private:
    Console& console_;
    LineEnd line_end_;
};

Console::Console(ConsoleStreams streams, Display* display, LineEnd output_line_end)
    : streams_(streams), display_(display != nullptr ? *display : no_display_),
      output_(streams.output_fd), input_(streams.input_fd)
{
    if (streams.output_is_console) {
        lines_ = std::make_unique<ScreenLines>(*this);
    } else {
        lines_ = std::make_unique<OutputLines>(*this, output_line_end);
    }
    if (streams.input_is_console) {
        keys_ = std::make_unique<TerminalKeys>(display_, type_ahead_);
    } else {
        keys_ = std::make_unique<RedirectedKeys>(input_);
    }
}

Console::~Console() = default;

void Console::set_colours(std::optional<int> foreground, std::optional<int> background,
                          std::optional<int> border)
{
    const auto out_of_range = [](std::optional<int> value, int last) {
        return value && (*value < 0 || *value > last);
    };
    if (out_of_range(foreground, 31) || out_of_range(background, 15) || out_of_range(border, 15)) {
        raise_failure(failure::illegal_function_call, "colours", "out of range");
    }
    foreground_ = foreground.value_or(foreground_);
    background_ = background.value_or(background_);
    border_ = border.value_or(border_);
    screen_.set_attribute(static_cast<std::uint8_t>((foreground_ & 15) | ((background_ & 7) << 4) |
                                                    (foreground_ >= 16 ? 0x80 : 0)));
}

void Console::clear_screen()
{
    screen_.clear();
    show();
}

void Console::output_text(std::string_view text)
{
    if (!streams_.output_is_console) {
        output_.write(text);
        output_column_ += text.size();
        return;
    }
    const auto room = static_cast<std::size_t>(Screen::columns + 1 - screen_.cursor_column());
    if (text.size() <= room && all_glyphs(text)) {
        screen_.write_glyphs(text);
    } else {
        for (char ch : text) screen_.print_char(static_cast<std::uint8_t>(ch));
    }
}

void Console::output_line_end()
{
    if (!streams_.output_is_console) {
        output_.write("\r\n");
        output_column_ = 0;
        return;
    }
    screen_.line_end();
}

void Console::fit_item(std::size_t length)
{
    const std::size_t used = streams_.output_is_console
                                 ? static_cast<std::size_t>(screen_.cursor_column() - 1)
                                 : output_column_;
    const std::size_t room = used >= width ? 0 : width - used;
    if (used != 0 && (length > room || length >= 256)) output_line_end();
}

void Console::print_text(std::string_view text)
{
    if (text.empty()) return;
    fit_item(text.size());
    output_text(text);
    show();
}

void Console::print_fitted_line(std::string_view text)
{
    if (!text.empty()) {
        fit_item(text.size());
        output_text(text);
    }
    output_line_end();
    show();
}

void Console::print_number(std::int64_t value) { print_text(number_text(value)); }

void Console::write_report(std::string_view bytes)
{
    if (!streams_.output_is_console) {
        output_.write(bytes);
        output_.flush();
        const std::size_t last_end = bytes.rfind('\n');
        output_column_ = last_end == std::string_view::npos ? output_column_ + bytes.size()
                                                            : bytes.size() - last_end - 1;
        return;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            screen_.line_end();
            ++at;
        } else {
            screen_.put_glyph(static_cast<std::uint8_t>(bytes[at]));
        }
    }
    show_now();
}

void Console::discard_type_ahead()
{
    if (streams_.input_is_console) display_.collect_keys(type_ahead_);
    type_ahead_.clear();
}

void Console::wait_for_fresh_key()
{
    show_now();
    pause_for(250);
    discard_type_ahead();
    while (type_ahead_.empty()) {
        if (!display_.wait_for_keys(type_ahead_)) return;
    }
    type_ahead_.pop_front();
}

void Console::bring_up_to_date()
{
    if (!streams_.output_is_console) output_.flush();
    show_now();
}

void Console::hand_over()
{
    bring_up_to_date();
    display_.hand_over(screen_);
}

void Console::take_back()
{
    display_.take_back(screen_);
    // Whatever the command left on the line, redirected output starts its count afresh.
    output_column_ = 0;
    if (screen_.cursor_row() == Screen::rows) screen_.line_end();
    show();
}

}  // namespace stratto
