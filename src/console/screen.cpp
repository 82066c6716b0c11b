// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace stratto {

void Screen::place_cursor(int row, int column)
{
    cursor_row_ = std::clamp(row, 1, rows);
    cursor_column_ = std::clamp(column, 1, columns + 1);
}

void Screen::blank_row(int row)
{
    // Four cells a word: a fill with a Cell is built on the stack, and its reload stalls.
    const std::uint64_t blank =
        0x0001000100010001ull * std::bit_cast<std::uint16_t>(Cell{' ', attribute_});
    Cell* cells = mutable_row(row).data();
    for (std::size_t at = 0; at < columns; at += 4) {
        std::memcpy(static_cast<void*>(cells + at), &blank, sizeof blank);
    }
    unknown_[physical_row(row)].reset();
}

void Screen::scroll_window()
{
    window_base_ = (window_base_ + 1) % window_rows;
    ++scroll_count_;
    blank_row(window_rows);
}

void Screen::line_end()
{
    cursor_column_ = 1;
    if (cursor_row_ >= window_rows) {
        scroll_window();
        cursor_row_ = window_rows;
    } else {
        ++cursor_row_;
    }
}

void Screen::put_glyph(std::uint8_t ch)
{
    if (cursor_column_ > columns) line_end();
    mutable_row(cursor_row_)[static_cast<std::size_t>(cursor_column_ - 1)] = Cell{ch, attribute_};
    unknown_[physical_row(cursor_row_)].reset(static_cast<std::size_t>(cursor_column_ - 1));
    ++cursor_column_;
}

void Screen::write_glyphs(std::string_view glyphs)
{
    if (glyphs.empty()) return;
    if (cursor_column_ > columns) line_end();
    auto& row = mutable_row(cursor_row_);
    const auto first = static_cast<std::size_t>(cursor_column_ - 1);
    const std::size_t count = std::min(glyphs.size(), static_cast<std::size_t>(columns) - first);
    for (std::size_t i = 0; i < count; ++i) {
        row[first + i] = Cell{static_cast<std::uint8_t>(glyphs[i]), attribute_};
    }
    auto& unknown = unknown_[physical_row(cursor_row_)];
    if (unknown.any()) {
        for (std::size_t i = 0; i < count; ++i) unknown.reset(first + i);
    }
    cursor_column_ += static_cast<int>(count);
    for (std::size_t i = count; i < glyphs.size(); ++i)
        put_glyph(static_cast<std::uint8_t>(glyphs[i]));
}

void Screen::set_cell(int row, int column, std::uint8_t ch)
{
    mutable_row(row)[static_cast<std::size_t>(column - 1)] = Cell{ch, attribute_};
    unknown_[physical_row(row)].reset(static_cast<std::size_t>(column - 1));
}

void Screen::move_inside_window(int row_step, int column_step)
{
    int row = std::min(cursor_row_, window_rows);
    // Past a full row (column 81) the cell to the left is the row's last one.
    int column =
        column_step == 0 ? std::min(cursor_column_, columns) : cursor_column_ + column_step;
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
    cursor_row_ = row;
    cursor_column_ = column;
}

void Screen::print_char(std::uint8_t ch)
{
    switch (ch) {
    case 7: bell(); return;
    case 9:
        do put_glyph(' ');
        while ((cursor_column_ - 1) % 8 != 0);
        return;
    case 10:
    case 13: line_end(); return;
    case 11: place_cursor(1, 1); return;
    case 12:
        blank_window();
        place_cursor(1, 1);
        return;
    case 28: move_inside_window(0, 1); return;
    case 29: move_inside_window(0, -1); return;
    case 30: move_inside_window(-1, 0); return;
    case 31: move_inside_window(1, 0); return;
    default: put_glyph(ch); return;
    }
}

void Screen::blank_window()
{
    for (int row = 1; row <= window_rows; ++row) blank_row(row);
}

void Screen::clear()
{
    for (int row = 1; row <= rows; ++row) blank_row(row);
    place_cursor(1, 1);
}

}  // namespace stratto
