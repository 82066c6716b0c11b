// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace stratto::test {

// One cell as the emulator shows it; colours are palette indexes (terminal numbering).
struct TermCell {
    char32_t ch = U' ';
    int fg = -1;  // -1: the terminal's default colour, which the program must never leave
    int bg = -1;
    bool blink = false;
    bool bold = false;
};

// A real terminal emulator (libvterm) to feed the program's bytes into and read back what a
// user would see. Positions are 1-based like the program's.
class VtermScreen {
public:
    explicit VtermScreen(int rows = 25, int columns = 80);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);
    // The Linux console shows bold as bright; so does the emulator when asked.
    void set_bold_is_bright(bool on);

    [[nodiscard]] TermCell cell(int row, int column) const;
    // The row's characters as UTF-8, without trailing blanks.
    [[nodiscard]] std::string text(int row) const;
    [[nodiscard]] int cursor_row() const;
    [[nodiscard]] int cursor_column() const;
    [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
    [[nodiscard]] bool cursor_blinks() const { return cursor_blink_; }
    [[nodiscard]] int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
    [[nodiscard]] bool alternate_screen_seen() const { return alternate_screen_seen_; }
    [[nodiscard]] int bells() const { return bells_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int columns() const { return columns_; }

    // The rows scrolled off the top into the scrollback, oldest first, as text() gives them.
    [[nodiscard]] const std::vector<std::string>& scrollback() const { return scrollback_; }

    // What the emulator answers (the cursor report, say), to be sent back to the program.
    std::string take_answers();

private:
    static int on_property(int property, void* value, void* user);
    static int on_bell(void* user);
    static void on_output(const char* bytes, std::size_t size, void* user);

    VTerm* vt_;
    VTermScreen* screen_;
    int rows_;
    int columns_;
    bool cursor_visible_ = true;
    bool cursor_blink_ = true;
    int cursor_shape_ = 1;
    bool alternate_screen_seen_ = false;
    int bells_ = 0;
    std::string answers_;
    std::vector<std::string> scrollback_;
};

// "row 3: |text|" lines for the whole screen, for failure messages.
std::string dump(const VtermScreen& screen);

// The first row from `from` down that reads `text`; 0 for none.
int find_row(const VtermScreen& vt, std::string_view text, int from = 1);
// The first row from `from` down that holds `part`; 0 for none.
int find_row_with(const VtermScreen& vt, std::string_view part, int from = 1);

// Whether the row reads `text`, to wait for.
inline auto row_is(int row, std::string text)
{
    return [row, text = std::move(text)](const VtermScreen& vt) { return vt.text(row) == text; };
}

}  // namespace stratto::test
