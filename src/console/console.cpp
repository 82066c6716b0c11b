// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "failures/failure.h"
#include "failures/process_end.h"
#include "rules/number_text.h"
#include "system/calls.h"

namespace stratto {

namespace {

// The extended keys the key poll hands on; every other one is taken and dropped.
constexpr std::array<bool, 256> polled_scan_codes = [] {
    std::array<bool, 256> polled{};
    const auto mark = [&](int first, int last) {
        for (int code = first; code <= last; ++code) polled[static_cast<std::size_t>(code)] = true;
    };
    mark(3, 3);     // Ctrl+2
    mark(15, 25);   // Shift+Tab, Alt+Q..Alt+P
    mark(30, 38);   // Alt+A..Alt+L
    mark(44, 50);   // Alt+Z..Alt+M
    mark(59, 68);   // F1..F10
    mark(71, 73);   // Home, Up, PgUp
    mark(75, 75);   // Left
    mark(77, 77);   // Right
    mark(79, 140);  // End .. Alt+F12
    return polled;
}();

// What the key poll hands on for a key; nothing for one it takes and drops.
std::optional<PolledKey> polled_form(Key key)
{
    if (!key.extended) {
        if (key.code == 253 || key.code == 0) return std::nullopt;
        return PolledKey{{static_cast<char>(key.code)}, 1};
    }
    if (polled_scan_codes[key.code]) return PolledKey{{'\0', static_cast<char>(key.code)}, 2};
    return std::nullopt;
}

bool all_glyphs(std::string_view text)
{
    // The lowest code, without an early exit: a loop the compiler turns into vector code.
    unsigned char lowest = 255;
    for (char ch : text) lowest = std::min(lowest, static_cast<unsigned char>(ch));
    return lowest >= 32;
}

}  // namespace

Console::Console(ConsoleStreams streams, Display* display)
    : streams_(streams), display_(display), output_(streams.output_fd), input_(streams.input_fd)
{}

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

RunWindow Console::open_run(const StopRule& rule, float lines_since_pause, std::size_t slack)
{
    char* start = nullptr;
    std::size_t room = 0;
    if (!streams_.output_is_console) {
        // Every line kept must end below the flush mark: one that reached it would have been
        // flushed at once.
        if (output_column_ != 0) return {};
        start = output_.end();
        room = output_.room_below_flush();
    } else {
        // No room where the screen would have to fit the lines as items.
        if (!screen_.takes_glyph_lines()) return {};
        // Twice the room, as standard output's buffer: a run may write past its window's end.
        if (!screen_run_) {
            screen_run_ = std::make_unique_for_overwrite<char[]>(2 * StandardOutput::room());
        }
        start = screen_run_.get();
        room = StandardOutput::room();
    }
    if (room < slack) return {};
    std::size_t quiet_keys = 0;
    if (!streams_.input_is_console) {
        quiet_keys = input_.bytes_before(StopRule::leave_key, StopRule::stop_key);
    } else {
        // The terminal's keys join the queue only when a poll looks for them. While none waits,
        // no line of the run can be stopped; one that waits goes to the next line's key step.
        if (display_ != nullptr) display_->collect_keys_if_due(type_ahead_);
        if (type_ahead_.empty()) quiet_keys = std::numeric_limits<std::size_t>::max();
    }
    const std::size_t lines = rule.lines_before_stop(quiet_keys, lines_since_pause);
    // A run has no key poll, which would notice a fatal signal.
    end_if_fatal_signal();
    return RunWindow{start, room - slack, lines};
}

void Console::close_run(const RunWindow& window, std::size_t bytes, std::size_t lines)
{
    if (!streams_.output_is_console) {
        output_.add(bytes);
    } else {
        screen_.print_glyph_lines(std::string_view(window.start, bytes), lines);
    }
    if (!streams_.input_is_console) input_.skip(lines);
    show();
}

void Console::print_number(std::int64_t value) { print_text(number_text(value)); }

PolledKey Console::poll_terminal_key()
{
    while (!type_ahead_.empty()) {
        const Key key = type_ahead_.front();
        type_ahead_.pop_front();
        if (const auto polled = polled_form(key)) return *polled;
    }
    return PolledKey{};
}

bool Console::wait_for_source(int handle, std::string_view leave_key)
{
    bring_up_to_date();
    // Redirected keys are read one at a time at the key steps, never while the source waits.
    if (!streams_.input_is_console || display_ == nullptr) return false;
    // Keys typed before the wait count too: one still waiting for its key step would
    // otherwise wait for a line that may never come.
    for (std::ptrdiff_t looked = 0;;) {
        for (auto key = type_ahead_.begin() + looked; key != type_ahead_.end(); ++key) {
            const auto polled = polled_form(*key);
            if (polled && *polled == leave_key) {
                type_ahead_.erase(key);
                return true;
            }
        }
        looked = static_cast<std::ptrdiff_t>(type_ahead_.size());
        if (display_->wait_for_key_or_source(handle, type_ahead_)) return false;
    }
}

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
    if (display_ != nullptr && streams_.input_is_console) display_->collect_keys(type_ahead_);
    type_ahead_.clear();
}

void Console::wait_for_fresh_key()
{
    show_now();
    pause_for(250);
    discard_type_ahead();
    if (display_ == nullptr) return;
    while (type_ahead_.empty()) display_->wait_for_keys(type_ahead_);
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
    if (display_ != nullptr) display_->hand_over(screen_);
}

void Console::take_back()
{
    if (display_ != nullptr) display_->take_back(screen_);
    // Whatever the command left on the line, redirected output starts its count afresh.
    output_column_ = 0;
    if (screen_.cursor_row() == Screen::rows) screen_.line_end();
    show();
}

}  // namespace stratto
