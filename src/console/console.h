// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "console/display.h"
#include "console/key_source.h"
#include "console/line_sink.h"
#include "console/screen.h"
#include "console/standard_streams.h"
#include "conversion/conversion_rule.h"
#include "failures/process_end.h"
#include "rules/key.h"
#include "text/text.h"

namespace stratto {

// Whether standard input and output are the console, decided once at start.
struct ConsoleStreams {
    bool input_is_console = false;
    bool output_is_console = false;
    int input_fd = 0;
    int output_fd = 1;
};

// The program's whole user interface: printing with the item-fit rule, the line input,
// the redirected standard streams, and where the conversion's lines and keys go and come
// from. `display` may be null: then the screen is a model nobody sees. The conversion's lines
// on redirected output end with `output_line_end`.
class Console {
public:
    static constexpr int width = Screen::columns;

    Console(ConsoleStreams streams, Display* display, LineEnd output_line_end = LineEnd::cr_lf);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    void set_colours(std::optional<int> foreground, std::optional<int> background,
                     std::optional<int> border);
    void clear_screen();
    void print_text(std::string_view text);
    // Redirected output at a line's start has no item to fit: the line goes out with its end
    // in one copy.
    void print_line(std::string_view text)
    {
        if (streams_.output_is_console || output_column_ != 0) {
            print_fitted_line(text);
            return;
        }
        output_.write_line(text);
        show();
    }
    void print_number(std::int64_t value);
    Text input_line(std::string_view prompt);
    // The prompt answered by `reply`, given beforehand: shown as the same reply typed and
    // ended by Return shows, and then taken as a typed reply is (`typed`: its item, or asked
    // again from the keys when it is refused) or as it stands (`exact`).
    enum class Given : std::uint8_t { typed, exact };
    Text input_line(std::string_view prompt, std::string_view reply, Given taken);
    // Where the conversion's lines are shown, and where its key steps' keys come from.
    [[nodiscard]] LineSink& lines() { return *lines_; }
    [[nodiscard]] KeySource& keys() { return *keys_; }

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

private:
    class ScreenLines;
    class OutputLines;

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
    void show() { display_.show(screen_, false); }
    void show_now() { display_.show(screen_, true); }

    ConsoleStreams streams_;
    NullDisplay no_display_;
    Display& display_;
    Screen screen_;
    StandardOutput output_;
    StandardInput input_;
    std::deque<Key> type_ahead_;
    int foreground_ = 7;
    int background_ = 0;
    int border_ = 0;
    std::size_t output_column_ = 0;  // characters on redirected output since its last line end
    std::unique_ptr<LineSink> lines_;
    std::unique_ptr<KeySource> keys_;

    // Where the reply being edited begins on the screen, and how many cells it covers.
    int reply_row_ = 1;
    int reply_column_ = 1;
    std::size_t reply_shown_ = 0;
};

}  // namespace stratto
