// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "console/display.h"
#include "console/screen.h"
#include "console/standard_streams.h"
#include "failures/process_end.h"
#include "rules/key.h"
#include "rules/stop_rule.h"
#include "system/calls.h"
#include "text/text.h"

namespace stratto {

// Whether standard input and output are the console, decided once at start.
struct ConsoleStreams {
    bool input_is_console = false;
    bool output_is_console = false;
    int input_fd = 0;
    int output_fd = 1;
};

// Where a run of lines writes, from Console::open_run.
struct RunWindow {
    char* start = nullptr;  // where the lines go
    std::size_t room = 0;   // bytes the lines may take from `start`
    std::size_t lines = 0;  // lines that may pass before one that could stop the run
};

// The program's whole user interface: printing with the item-fit rule, the line input,
// the key poll, and the redirected standard streams. `display` may be null: then the screen
// is a model nobody sees.
class Console {
public:
    static constexpr int width = 80;

    Console(ConsoleStreams streams, Display* display);

    void set_colours(std::optional<int> foreground, std::optional<int> background,
                     std::optional<int> border);
    void clear_screen();
    void print_text(std::string_view text);
    // Inline for redirected output at a line's start, the conversion's every line: no item
    // to fit there, and the line goes out with its end in one copy.
    void print_line(std::string_view text)
    {
        if (streams_.output_is_console || output_column_ != 0) {
            print_fitted_line(text);
            return;
        }
        output_.write_line(text);
        show();
    }
    // The same, for a line of glyphs (at most 79) at the start of a room: the conversion's
    // lines. From column 1 such a line needs no fitting, and the screen keeps it as text.
    void print_line(const LineRoom& room, std::size_t length)
    {
        if (streams_.output_is_console) {
            if (!screen_.print_glyph_line(room, length)) {
                print_fitted_line(std::string_view(room.data(), length));
                return;
            }
            if (display_ != nullptr) display_->show_if_due(screen_);
            return;
        }
        if (output_column_ != 0) {
            print_fitted_line(std::string_view(room.data(), length));
            return;
        }
        output_.write_line(room, length);
        show();
    }
    void print_number(std::int64_t value);
    Text input_line(std::string_view prompt);
    // The prompt answered by `reply`, given beforehand: shown as the same reply typed and
    // ended by Return shows, and then taken as a typed reply is (`typed`: its item, or asked
    // again from the keys when it is refused) or as it stands (`exact`).
    enum class Given : std::uint8_t { typed, exact };
    Text input_line(std::string_view prompt, std::string_view reply, Given taken);
    // Inline for redirected input: the conversion polls after every line.
    PolledKey poll_key()
    {
        end_if_fatal_signal();
        if (streams_.input_is_console) {
            if (display_ == nullptr) return PolledKey{};
            display_->collect_keys_if_due(type_ahead_);
            // Nearly every poll of a conversion finds nothing waiting.
            if (type_ahead_.empty()) return PolledKey{};
            return poll_terminal_key();
        }
        // The conversion has begun: no command runs any more, so reading ahead is safe.
        input_.allow_read_ahead();
        const auto byte = input_.next_byte();
        if (!byte) throw EndNow{};
        return PolledKey{{static_cast<char>(*byte)}, 1};
    }

    // The one door for the conversion's runs of lines, which skip the per-line calls while
    // nothing can stop the run: the window says where the lines go, each with its CR LF (into
    // standard output's buffer, or for the screen into a buffer whose last lines it keeps), how
    // far they may end (`slack` more bytes may be written past that), and how many lines may
    // pass before one whose key step `rule` could stop (none: only groups that flush nothing);
    // no start, no run. On a terminal the keyboard is looked at as a key poll looks, so a key
    // typed meanwhile leaves the next window no line: a window is one read-ahead block's work at
    // most, a short time.
    [[nodiscard]] RunWindow open_run(const StopRule& rule, float lines_since_pause,
                                     std::size_t slack);
    // The first `bytes` written to the window, which are `lines` whole lines, are printed, and
    // the keys of their key steps taken.
    void close_run(const RunWindow& window, std::size_t bytes, std::size_t lines);

    // Waits until `handle` (a source with nothing to give yet) can be read, with what has been
    // shown on the screen meanwhile. Keys typed on the terminal meanwhile join the type-ahead,
    // in order; true, at once, when a key there polls as `leave_key`, which is taken.
    bool wait_for_source(int handle, std::string_view leave_key);

    // What the ending needs.
    [[nodiscard]] bool both_streams_console() const
    {
        return streams_.input_is_console && streams_.output_is_console;
    }
    // Bytes of the failure report and the final wait: on standard output, outside the item-fit
    // rule; on the screen every CR LF is one line end.
    void write_report(std::string_view bytes);
    void discard_type_ahead();
    // Waits for one key, not echoed; keys typed before the call do not count.
    void wait_for_fresh_key();
    // Everything shown and written: before a command runs, and at the end.
    void bring_up_to_date();

    // Around a command that writes to the same screen and output.
    void hand_over();
    void take_back();

    [[nodiscard]] const Screen& screen() const { return screen_; }
    // The error that made redirected standard output fail, 0 for none.
    [[nodiscard]] int output_error() const { return output_.error(); }
    // Redirected standard input has reached its end: no key is left.
    [[nodiscard]] bool input_ended() const { return !streams_.input_is_console && input_.ended(); }

private:
    PolledKey poll_terminal_key();
    void print_fitted_line(std::string_view text);
    void fit_item(std::size_t length);
    void output_text(std::string_view text);
    void output_line_end();
    // The reply input, in reply_input.cpp.
    [[nodiscard]] Key next_key();
    Text read_reply_line(std::string_view prompt, const std::string_view* given, Given taken);
    [[nodiscard]] Text edit_reply();
    [[nodiscard]] Text show_given_reply(std::string_view reply);
    void draw_reply(std::string_view reply, std::size_t position, bool insert_mode);
    void show()
    {
        if (display_ != nullptr) display_->show(screen_, false);
    }
    void show_now()
    {
        if (display_ != nullptr) display_->show(screen_, true);
    }

    ConsoleStreams streams_;
    Display* display_;
    Screen screen_;
    StandardOutput output_;
    StandardInput input_;
    std::deque<Key> type_ahead_;
    int foreground_ = 7;
    int background_ = 0;
    int border_ = 0;
    std::size_t output_column_ = 0;       // characters on redirected output since its last line end
    std::unique_ptr<char[]> screen_run_;  // where a run of lines for the screen is written

    // Where the reply being edited begins on the screen, and how many cells it covers.
    int reply_row_ = 1;
    int reply_column_ = 1;
    std::size_t reply_shown_ = 0;
};

}  // namespace stratto
