// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stratto {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attribute = 0x07;

    friend constexpr bool operator==(Cell, Cell) = default;
};

enum class CursorShape : std::uint8_t { underline, half_block };

// The 80x25 picture the program means to show: cells, cursor and the text window (rows 1-24).
// Positions are 1-based; column 81 is the deferred wrap after a row's last cell was written.
// Rows 1-24 sit in a ring so that a scroll of the window costs one row, not the whole window.
class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    static constexpr int window_rows = 24;

    Screen() = default;

    [[nodiscard]] const Cell& cell(int row, int column) const { return row_cells(row)[column - 1]; }
    [[nodiscard]] const Cell* row_cells(int row) const { return rows_[physical_row(row)].data(); }

    [[nodiscard]] int cursor_row() const { return cursor_row_; }
    [[nodiscard]] int cursor_column() const { return cursor_column_; }
    void place_cursor(int row, int column);

    [[nodiscard]] std::uint8_t attribute() const { return attribute_; }
    void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }

    // One character as printed text: the controls 7, 9-13 and 28-31 act, every other code is a
    // glyph.
    void print_char(std::uint8_t ch);
    // Codes that are all glyphs (32 and above) and fit from the cursor to the row's end.
    void write_glyphs(std::string_view glyphs);
    // One glyph at the cursor, with the deferred wrap; no control acts.
    void put_glyph(std::uint8_t ch);
    // Cell contents written in place, cursor untouched (the line editor's redraw).
    void set_cell(int row, int column, std::uint8_t ch);
    void line_end();
    void scroll_window();
    void clear();
    void blank_window();
    void bell() { ++bell_count_; }

    bool cursor_visible = false;
    CursorShape cursor_shape = CursorShape::underline;

    // Bookkeeping for a renderer: what changed since it last looked.
    [[nodiscard]] std::uint64_t scroll_count() const { return scroll_count_; }
    [[nodiscard]] std::uint64_t bell_count() const { return bell_count_; }

    // Cells a command has written over since the program last wrote them: what they show is
    // not known, so they must never be painted with their stale model cells. They move with
    // the window's scrolls and become known again when the program writes them.
    [[nodiscard]] bool cell_known(int row, int column) const
    {
        return !unknown_[physical_row(row)].test(static_cast<std::size_t>(column - 1));
    }
    [[nodiscard]] bool row_known(int row) const { return unknown_[physical_row(row)].none(); }
    void forget_cells()
    {
        for (auto& row : unknown_) row.set();
    }

private:
    [[nodiscard]] std::size_t physical_row(int row) const
    {
        if (row == rows) return rows - 1;
        return (window_base_ + static_cast<std::size_t>(row - 1)) % window_rows;
    }
    std::array<Cell, columns>& mutable_row(int row) { return rows_[physical_row(row)]; }
    void blank_row(int row);
    void move_inside_window(int row_step, int column_step);

    std::array<std::array<Cell, columns>, rows> rows_{};
    std::array<std::bitset<columns>, rows> unknown_{};
    std::size_t window_base_ = 0;
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    std::uint8_t attribute_ = 0x07;
    std::uint64_t scroll_count_ = 0;
    std::uint64_t bell_count_ = 0;
};

}  // namespace stratto
