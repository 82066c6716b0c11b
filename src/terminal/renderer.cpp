// SPDX-License-Identifier: MIT
// clang-format off
// Every sequence the program sends to a terminal (ESC [ is written CSI; a count of 1 is left out).
// The frames and the hand-overs, from this file:
//   CSI ?2026h, CSI ?2026l     begin and end of a frame (synchronized output; ignored where
//                              unknown)
//   CSI ?25l, CSI ?25h         hide and show the cursor
//   CSI 3 SP q, CSI 1 SP q     blinking underline (overwrite), blinking block (insert)
//   CSI 0 SP q                 the terminal's own cursor shape again, when the terminal goes to
//                              a command or back to the shell
//   CSI ?2c, CSI ?4c, CSI ?0c  the same three on the Linux console: underline, half block, its own
//   CSI row;col H, CSI row H, CSI H
//                              cursor position
//   CSI n A, B, C, D; CR       short cursor moves
//   CSI ... m                  SGR: 0; 1 and 22 (the Linux console, or with NO_COLOR: bold
//                              gives bright); 5 and 25 (blink); 30-37 and, except on the Linux
//                              console, 90-97 (foreground); 40-47 (background); no colour at
//                              all with NO_COLOR
//   CSI 1;bottom r, CSI r      the text window as scroll region, and back to the whole screen;
//                              CSI 0 m before, on a terminal wider than the picture
//   CSI n S                    scroll the region up (the Linux console: CSI bottom H and n LF)
//   BEL                        the bell
//   CR LF, CSI J               at the end, after a cursor past column 1, so that the shell
//                              prompt gets a row of its own; the rows from there down erased
//   the cells' characters      code page 437 glyphs in UTF-8
// From tty_terminal.cpp:
//   CSI ?1036s, CSI ?1036h, CSI ?1036r
//                              (xterm, only when keys are read from the terminal) save the
//                              Meta-sends-Esc mode, set it, restore it, so Alt+key arrives as
//                              Esc before the key
//   CSI 6n                     where the cursor is, after a command wrote to the screen
//   CSI 5n                     the terminal's status, asked after it: the answer to CSI 6n is
//                              the one that comes before the status answer (CSI 0 n)
//   ESC 7, CSI r, ESC 8, CSI 0 m, LF (one less than the terminal's rows), CSI H, CSI 2J
//                              before the first frame: what the terminal showed is scrolled
//                              into its scrollback, and the screen cleared in default colours
//   CSI 0 m, CSI row;81 H and CSI K on rows 1-25, CSI 26 H and CSI J
//                              on a resize or going on after a stop: the cells outside the
//                              picture blanked in default colours
//   CSI 0 m, CSI bottom H, LF  after a command that wrote below the picture, its last rows
//                              scrolled up into it
//   on a crash or a stop (and after a fatal signal, when the terminal did not take the rest
//   of the frame in time: the end of the sequence it stood in first)
//                              CSI ?2026l, CSI r, CSI 0 m, the terminal's own cursor shape,
//                              CSI ?25h and CSI ?1036r as above; after a frame, CSI row H,
//                              CR LF and CSI J, so that the prompt comes below the picture
//   on going on after a stop   CSI ?1036s, CSI ?1036h as above, and a whole frame
// Nothing else: no alternate screen, no other query.
// clang-format on

#include "terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "text/cp437.h"

namespace stratto {

namespace {

constexpr std::string_view csi = "\x1b[";
constexpr std::string_view frame_begin = "\x1b[?2026h";
constexpr std::string_view frame_end = "\x1b[?2026l";
constexpr std::string_view hide = "\x1b[?25l";
constexpr std::string_view show = "\x1b[?25h";

void append_number(std::string& out, int n)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// "CSI n X", with the 1 left out as terminals allow.
void append_move(std::string& out, int n, char final)
{
    out += csi;
    if (n != 1) append_number(out, n);
    out += final;
}

// PC colours count blue as 1 and red as 4; terminals the other way round.
constexpr int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

std::string_view shape_sequence(TerminalKind kind, std::optional<CursorShape> shape)
{
    if (kind == TerminalKind::linux_console) {
        if (!shape) return "\x1b[?0c";
        return *shape == CursorShape::half_block ? "\x1b[?4c" : "\x1b[?2c";
    }
    if (!shape) return "\x1b[0 q";
    return *shape == CursorShape::half_block ? "\x1b[1 q" : "\x1b[3 q";
}

}  // namespace

void Renderer::set_size(int rows, int columns)
{
    rows_ = std::max(rows, 1);
    columns_ = std::max(columns, 1);
    invalidate();
}

void Renderer::invalidate()
{
    for (auto& row : valid_) row.reset();
    pen_.reset();
    at_row_ = 0;
    cursor_shown_.reset();
    cursor_shape_.reset();
}

void Renderer::set_pen(std::uint8_t attribute, std::string& out)
{
    if (pen_ == attribute) return;
    const bool full = !pen_;
    const int old = pen_.value_or(0);
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    const bool blink = (attribute & 0x80) != 0;
    const bool bright = (fg & 8) != 0;
    const bool intensity_changes = full ? bright : bright != ((old & 8) != 0);
    std::string sgr;
    auto parameter = [&](int value) {
        if (!sgr.empty()) sgr += ';';
        append_number(sgr, value);
    };
    if (full) parameter(0);  // whatever the shell left (bold, underline, reverse) goes
    if (palette_ == Palette::terminal) {
        // No colour at all: brightness shows as bold, as on a monochrome screen.
        if (intensity_changes) parameter(bright ? 1 : 22);
    } else if (kind_ == TerminalKind::linux_console) {
        // Emulators that show bold as bright pick the colour when it is set, so it follows.
        if (intensity_changes) parameter(bright ? 1 : 22);
        if (full || intensity_changes || (old & 7) != (fg & 7)) parameter(30 + ansi_colour(fg & 7));
    } else if (full || (old & 0x0F) != fg) {
        parameter((bright ? 90 : 30) + ansi_colour(fg & 7));
    }
    if (palette_ == Palette::pc && (full || ((old >> 4) & 7) != bg))
        parameter(40 + ansi_colour(bg));
    if (full ? blink : blink != ((old & 0x80) != 0)) parameter(blink ? 5 : 25);
    // Without colours two pens can look the same; an empty SGR would reset everything.
    if (!sgr.empty()) {
        out += csi;
        out += sgr;
        out += 'm';
    }
    pen_ = attribute;
}

void Renderer::move_to(int row, int column, std::string& out)
{
    if (at_row_ == row && at_column_ == column) return;
    std::string absolute(csi);
    if (row != 1 || column != 1) append_number(absolute, row);
    if (column != 1) {
        absolute += ';';
        append_number(absolute, column);
    }
    absolute += 'H';
    if (at_row_ != 0) {
        std::string relative;
        if (row > at_row_) append_move(relative, row - at_row_, 'B');
        if (row < at_row_) append_move(relative, at_row_ - row, 'A');
        if (column == 1 && at_column_ != 1) {
            relative += '\r';
        } else if (column > at_column_) {
            append_move(relative, column - at_column_, 'C');
        } else if (column < at_column_) {
            append_move(relative, at_column_ - column, 'D');
        }
        if (relative.size() < absolute.size()) absolute = std::move(relative);
    }
    out += absolute;
    at_row_ = row;
    at_column_ = column;
}

void Renderer::scroll_window(int count, std::string& out)
{
    const int bottom = std::min(Screen::window_rows, rows_);
    if (columns_ > Screen::columns && pen_) {
        // The rows scrolled in take the pen's background, right of the picture too.
        out += "\x1b[0m";
        pen_.reset();
    }
    out += csi;
    out += "1;";
    append_number(out, bottom);
    out += 'r';
    if (kind_ == TerminalKind::linux_console) {
        out += csi;
        append_number(out, bottom);
        out += 'H';
        out.append(static_cast<std::size_t>(count), '\n');
    } else {
        append_move(out, count, 'S');
    }
    out += "\x1b[r";
    at_row_ = 0;  // the margins sent the cursor home, or it was moved to scroll
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t row = 0; row + n < Screen::window_rows; ++row) {
        shadow_[row] = shadow_[row + n];
        valid_[row] = valid_[row + n];
    }
    for (std::size_t row = Screen::window_rows - n; row < Screen::window_rows; ++row)
        valid_[row].reset();
}

void Renderer::paint_row(const Screen& screen, int row, std::string& out)
{
    const Cell* cells = screen.row_cells(row);
    auto& shadow = shadow_[static_cast<std::size_t>(row - 1)];
    auto& valid = valid_[static_cast<std::size_t>(row - 1)];
    const int last = std::min(Screen::columns, columns_);
    const bool all_known = screen.row_known(row);
    if (all_known && static_cast<int>(valid.count()) == last &&
        std::memcmp(cells, shadow.data(), static_cast<std::size_t>(last) * sizeof(Cell)) == 0) {
        return;
    }
    for (int column = 1; column <= last; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        const Cell cell = cells[i];
        if (valid.test(i) && shadow[i] == cell) continue;
        if (!all_known && !screen.cell_known(row, column)) continue;
        if (cursor_shown_ != false) {
            out += hide;
            cursor_shown_ = false;
        }
        // A gap of one or two cells already right is cheaper rewritten than jumped over.
        if (at_row_ == row && at_column_ < column && column - at_column_ <= 2) {
            for (int skip = at_column_; skip < column; ++skip) {
                const auto j = static_cast<std::size_t>(skip - 1);
                if (!valid.test(j) || !(pen_ == cells[j].attribute) ||
                    !screen.cell_known(row, skip))
                    break;
                out += cp437::utf8[cells[j].ch].view();
                at_column_ = skip + 1;
            }
        }
        move_to(row, column, out);
        set_pen(cell.attribute, out);
        out += cp437::utf8[cell.ch].view();
        shadow[i] = cell;
        valid.set(i);
        // After the terminal's last column the cursor waits to wrap: its place is not known.
        if (column == columns_) {
            at_row_ = 0;
        } else {
            at_column_ = column + 1;
        }
    }
}

void Renderer::render(const Screen& screen, std::string& out)
{
    const std::size_t begin = out.size();
    out += frame_begin;
    const std::size_t body = out.size();

    if (!started_) {
        started_ = true;
        seen_scrolls_ = screen.scroll_count();
    }
    const std::uint64_t scrolls = screen.scroll_count() - seen_scrolls_;
    seen_scrolls_ = screen.scroll_count();
    // The terminal scrolls the window itself, which also carries along the cells a command
    // wrote. When the whole visible window is new, the shadow diff costs less than a scroll.
    const int bottom = std::min(Screen::window_rows, rows_);
    if (scrolls > 0 && scrolls < static_cast<std::uint64_t>(bottom)) {
        if (cursor_shown_ != false) {
            out += hide;
            cursor_shown_ = false;
        }
        scroll_window(static_cast<int>(scrolls), out);
    }

    const int last_row = std::min(Screen::rows, rows_);
    for (int row = 1; row <= last_row; ++row) paint_row(screen, row, out);

    // Bells of one frame are a sixtieth of a second apart: the terminal sounds them as one.
    if (screen.bell_count() != seen_bells_) {
        out += '\a';
        seen_bells_ = screen.bell_count();
    }

    cursor_row_ = screen.cursor_row();
    cursor_column_ = screen.cursor_column();
    attribute_ = screen.attribute();
    if (screen.cursor_visible) {
        move_to(std::min(cursor_row_, rows_), std::min({cursor_column_, Screen::columns, columns_}),
                out);
        if (cursor_shape_ != screen.cursor_shape) {
            out += shape_sequence(kind_, screen.cursor_shape);
            cursor_shape_ = screen.cursor_shape;
        }
        if (cursor_shown_ != true) {
            out += show;
            cursor_shown_ = true;
        }
    } else if (cursor_shown_ != false) {
        out += hide;
        cursor_shown_ = false;
    }

    if (out.size() == body) {
        out.resize(begin);
    } else {
        out += frame_end;
    }
}

void Renderer::release(std::string& out, bool ending)
{
    const int row = std::min(cursor_row_, rows_);
    const int column = std::min({cursor_column_, Screen::columns, columns_});
    at_row_ = 0;
    move_to(row, column, out);
    if (ending) {
        // The prompt goes below the last row used, and nothing of the picture stays below it.
        out += "\x1b[0m";
        if (cursor_column_ > 1) out += "\r\n";
        out += "\x1b[J";
    } else {
        set_pen(attribute_, out);  // the command's output comes in the console's colours
    }
    out += shape_sequence(kind_, std::nullopt);
    out += show;
    invalidate();
}

std::string Renderer::reset_sequence(TerminalKind kind)
{
    std::string out(frame_end);
    out += "\x1b[r\x1b[0m";
    out += shape_sequence(kind, std::nullopt);
    out += show;
    return out;
}

}  // namespace stratto
