// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace stratto {

void Screen::Picture::place_cursor(int row, int column)
{
    cursor_row = std::clamp(row, 1, Screen::rows);
    // One column past the edge is allowed, because column 81 holds the deferred wrap.
    cursor_column = std::clamp(column, 1, columns + 1);
}

void Screen::Picture::blank_row(int row)
{
    // Four cells a word: a fill with a Cell is built on the stack, and its reload stalls.
    const std::uint64_t blank =
        0x0001000100010001ull * std::bit_cast<std::uint16_t>(Cell{' ', attribute});
    Cell* row_start = row_of(row).data();
    // Each step writes four two-byte cells, so the loop fills the row exactly only while columns
    // is a multiple of 4.
    for (std::size_t at = 0; at < columns; at += 4) {
        std::memcpy(static_cast<void*>(row_start + at), &blank, sizeof blank);
    }
    unknown[physical_row(row)].reset();
}

// Scrolls by turning the ring: with window_base 23, a count of 3 gives base 2 and no cell is
// moved. The base must change before the blanking, since blank_row finds its row through it. A
// count above 24 still blanks each window row just once, but scroll_count takes the full number.
void Screen::Picture::scroll_window(std::uint64_t count)
{
    window_base = static_cast<std::size_t>((window_base + count) % window_rows);
    scroll_count += count;
    const auto blanks = static_cast<int>(std::min<std::uint64_t>(count, window_rows));
    for (int row = window_rows - blanks + 1; row <= window_rows; ++row) blank_row(row);
}

void Screen::Picture::line_end()
{
    cursor_column = 1;
    // Row 25 lies outside the window, so a line end there also scrolls and leaves the cursor on
    // row 24.
    if (cursor_row >= window_rows) {
        scroll_window(1);
        cursor_row = window_rows;
    } else {
        ++cursor_row;
    }
}

void Screen::Picture::put_glyph(std::uint8_t ch)
{
    // The wrap happens only when another glyph arrives, so a row filled to column 80 does not
    // scroll by itself.
    if (cursor_column > columns) line_end();
    row_of(cursor_row)[static_cast<std::size_t>(cursor_column - 1)] = Cell{ch, attribute};
    unknown[physical_row(cursor_row)].reset(static_cast<std::size_t>(cursor_column - 1));
    ++cursor_column;
}

void Screen::Picture::write_glyphs(std::string_view glyphs)
{
    if (glyphs.empty()) return;
    if (cursor_column > columns) line_end();
    auto& row = row_of(cursor_row);
    const auto first = static_cast<std::size_t>(cursor_column - 1);
    // The part that fits in this row is written directly; the rest goes through put_glyph, which
    // wraps.
    const std::size_t count = std::min(glyphs.size(), static_cast<std::size_t>(columns) - first);
    for (std::size_t i = 0; i < count; ++i) {
        row[first + i] = Cell{static_cast<std::uint8_t>(glyphs[i]), attribute};
    }
    auto& row_unknown = unknown[physical_row(cursor_row)];
    if (row_unknown.any()) {
        for (std::size_t i = 0; i < count; ++i) row_unknown.reset(first + i);
    }
    cursor_column += static_cast<int>(count);
    for (std::size_t i = count; i < glyphs.size(); ++i)
        put_glyph(static_cast<std::uint8_t>(glyphs[i]));
}

void Screen::Picture::lay_pending_lines()
{
    const std::uint64_t count = pending_lines;
    pending_lines = 0;
    // Once a line end has scrolled, the last line sits on row 23 above a blank row 24: only
    // the last 23 lines can still be seen. The ones before them only moved the cursor down
    // and scrolled, which is done at once.
    const auto rows_below = static_cast<std::uint64_t>(window_rows - cursor_row);
    // With the cursor on row 20 and 30 lines pending, 4 rows lie below and 23 lines are shown. Of
    // the 7 passed over, 4 move the cursor to row 24 and 3 scroll; the 23 shown then scroll once
    // each, giving the same 26 scrolls as printing one by one.
    const std::uint64_t shown =
        count > rows_below ? std::min<std::uint64_t>(count, window_rows - 1) : count;
    const std::uint64_t passed = count - shown;
    const std::uint64_t moves = std::min(passed, rows_below);
    cursor_row += static_cast<int>(moves);
    if (passed > moves) scroll_window(passed - moves);
    // Steps back from the next free slot to the oldest line shown: next_pending 5 with 7 shown
    // starts at slot 22. Adding window_rows first keeps the unsigned subtraction from going below
    // zero.
    std::size_t slot = (next_pending + window_rows - static_cast<std::size_t>(shown)) % window_rows;
    for (std::uint64_t line = 0; line < shown; ++line) {
        write_glyphs(std::string_view(pending[slot].data(), pending_length[slot]));
        line_end();
        slot = slot + 1 == window_rows ? 0 : slot + 1;
    }
}

void Screen::print_glyph_lines(std::string_view lines, std::uint64_t count)
{
    // Only the last lines can still be seen: they are found from the end, and the ring takes
    // them in order.
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(count, window_rows));
    std::array<std::string_view, window_rows> last;
    std::size_t end = lines.size();
    for (std::size_t line = kept; line-- > 0;) {
        const std::size_t text_end = end - 2;  // before its CR LF
        // The search stops short of this line's own CR LF, so it finds the end of the line before.
        // In "ab" CR LF "cd" CR LF, text_end is 6, the LF at 3 is found and "cd" starts at 4; the
        // next pass finds none and starts at 0.
        const auto* before = static_cast<const char*>(memrchr(lines.data(), '\n', text_end));
        const std::size_t start =
            before == nullptr ? 0 : static_cast<std::size_t>(before - lines.data()) + 1;
        last[line] = lines.substr(start, text_end - start);
        end = start;
    }
    Picture& picture = picture_;
    for (std::size_t line = 0; line < kept; ++line) {
        const std::size_t slot = picture.next_pending;
        std::memcpy(picture.pending[slot].data(), last[line].data(), last[line].size());
        picture.pending_length[slot] = static_cast<std::uint8_t>(last[line].size());
        picture.next_pending = slot + 1 == window_rows ? 0 : slot + 1;
    }
    // The full count is added, not just the kept lines, so that laying them later moves the cursor
    // and scrolls for the dropped ones too.
    picture.pending_lines += count;
}

// Row and column are not checked here and must lie within 1-25 and 1-80.
void Screen::set_cell(int row, int column, std::uint8_t ch)
{
    Picture& picture = settled();
    picture.row_of(row)[static_cast<std::size_t>(column - 1)] = Cell{ch, picture.attribute};
    picture.unknown[picture.physical_row(row)].reset(static_cast<std::size_t>(column - 1));
}

// A step sideways wraps to the neighbouring row but stops at the window's first and last cell; a
// step up or down stops at the edge rows. Nothing here scrolls, and a cursor on row 25 is first
// brought to row 24.
void Screen::Picture::move_inside_window(int row_step, int column_step)
{
    int row = std::min(cursor_row, window_rows);
    // Past a full row (column 81) the cell to the left is the row's last one.
    int column = column_step == 0 ? std::min(cursor_column, columns) : cursor_column + column_step;
    if (column > columns) {
        if (row < window_rows) {
            column = 1;
            ++row;
        } else {
            column = columns;
        }
    } else if (column < 1) {
        if (row > 1) {
            column = columns;
            --row;
        } else {
            column = 1;
        }
    }
    row = std::clamp(row + row_step, 1, window_rows);
    cursor_row = row;
    cursor_column = column;
}

void Screen::print_char(std::uint8_t ch)
{
    Picture& picture = settled();
    switch (ch) {
    case 7: bell(); return;
    case 9:
        // At least one space is written, so a tab at column 1 ends at 9 and one at 9 ends at 17.
        // From column 80 it stops at 81, leaving the wrap deferred.
        do picture.put_glyph(' ');
        while ((picture.cursor_column - 1) % 8 != 0);
        return;
    case 10:
    case 13: picture.line_end(); return;
    case 11: picture.place_cursor(1, 1); return;
    case 12:
        picture.blank_window();
        picture.place_cursor(1, 1);
        return;
    case 28: picture.move_inside_window(0, 1); return;
    case 29: picture.move_inside_window(0, -1); return;
    case 30: picture.move_inside_window(-1, 0); return;
    case 31: picture.move_inside_window(1, 0); return;
    default: picture.put_glyph(ch); return;
    }
}

// Row 25 and the cursor are left as they are; a caller that wants the cursor home places it
// afterwards.
void Screen::Picture::blank_window()
{
    for (int row = 1; row <= window_rows; ++row) blank_row(row);
}

void Screen::clear()
{
    Picture& picture = settled();
    // Unlike code 12, this blanks row 25 as well.
    for (int row = 1; row <= rows; ++row) picture.blank_row(row);
    picture.place_cursor(1, 1);
}

}  // namespace stratto
