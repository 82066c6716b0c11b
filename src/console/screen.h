// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/line_room.h"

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
// Whole lines printed from column 1 are kept as text until the picture is next read: only the
// ones still in the window by then are laid into cells, so a fast run of lines costs a copy
// of each line and not the cells of rows nobody sees.
class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    static constexpr int window_rows = 24;

    Screen() = default;

    // Every reader sees the picture with the lines kept as text already laid in.
    [[nodiscard]] const Cell& cell(int row, int column) const { return row_cells(row)[column - 1]; }
    [[nodiscard]] const Cell* row_cells(int row) const
    {
        const Picture& picture = settled();
        return picture.cells[picture.physical_row(row)].data();
    }

    [[nodiscard]] int cursor_row() const { return settled().cursor_row; }
    [[nodiscard]] int cursor_column() const { return settled().cursor_column; }
    void place_cursor(int row, int column) { settled().place_cursor(row, column); }

    [[nodiscard]] std::uint8_t attribute() const { return picture_.attribute; }
    void set_attribute(std::uint8_t attribute) { settled().attribute = attribute; }

    // One character as printed text: the controls 7, 9-13 and 28-31 act, every other code is a
    // glyph.
    void print_char(std::uint8_t ch);
    // Codes that are all glyphs (32 and above) and fit from the cursor to the row's end.
    void write_glyphs(std::string_view glyphs) { settled().write_glyphs(glyphs); }
    // The first `length` (at most 80) bytes of `room`, all glyphs, and a line end, as
    // `write_glyphs` and `line_end` would do them. Only from column 1 of the window; false,
    // and nothing done, from anywhere else.
    bool print_glyph_line(const LineRoom& room, std::size_t length)
    {
        if (!takes_glyph_lines()) return false;
        // The whole room is copied: a copy of fixed size has no branch on the length, and an
        // assignment (no memcpy call) is a few vector moves.
        picture_.pending[picture_.next_pending] = room;
        picture_.pending_length[picture_.next_pending] = static_cast<std::uint8_t>(length);
        picture_.next_pending =
            picture_.next_pending + 1 == window_rows ? 0 : picture_.next_pending + 1;
        ++picture_.pending_lines;
        return true;
    }
    // Whether the cursor stands where glyph lines are taken.
    [[nodiscard]] bool takes_glyph_lines() const
    {
        return picture_.pending_lines != 0 ||
               (picture_.cursor_column == 1 && picture_.cursor_row <= window_rows);
    }
    // `count` lines in `lines`, each of at most 80 glyphs and followed by CR LF: what
    // print_glyph_line of each in turn does. Only where `takes_glyph_lines`.
    void print_glyph_lines(std::string_view lines, std::uint64_t count);
    // One glyph at the cursor, with the deferred wrap; no control acts.
    void put_glyph(std::uint8_t ch) { settled().put_glyph(ch); }
    // Cell contents written in place, cursor untouched (the line editor's redraw).
    void set_cell(int row, int column, std::uint8_t ch);
    void line_end() { settled().line_end(); }
    void scroll_window() { settled().scroll_window(1); }
    void clear();
    void blank_window() { settled().blank_window(); }
    void bell() { ++bell_count_; }

    bool cursor_visible = false;
    CursorShape cursor_shape = CursorShape::underline;

    // Bookkeeping for a renderer: what changed since it last looked.
    [[nodiscard]] std::uint64_t scroll_count() const { return settled().scroll_count; }
    [[nodiscard]] std::uint64_t bell_count() const { return bell_count_; }

    // Cells a command has written over since the program last wrote them: what they show is
    // not known, so they must never be painted with their stale model cells. They move with
    // the window's scrolls and become known again when the program writes them.
    [[nodiscard]] bool cell_known(int row, int column) const
    {
        const Picture& picture = settled();
        return !picture.unknown[picture.physical_row(row)].test(
            static_cast<std::size_t>(column - 1));
    }
    [[nodiscard]] bool row_known(int row) const
    {
        const Picture& picture = settled();
        return picture.unknown[picture.physical_row(row)].none();
    }
    void forget_cells()
    {
        for (auto& row : settled().unknown) row.set();
    }

private:
    // Everything a reader sees, and the lines not yet laid into it. While lines are pending
    // the cursor stands where the first of them began (always column 1) and the attribute
    // does not change.
    struct Picture {
        std::array<std::array<Cell, columns>, Screen::rows> cells{};
        std::array<std::bitset<columns>, Screen::rows> unknown{};
        std::size_t window_base = 0;
        int cursor_row = 1;
        int cursor_column = 1;
        std::uint8_t attribute = 0x07;
        std::uint64_t scroll_count = 0;

        std::array<LineRoom, window_rows> pending{};
        std::array<std::uint8_t, window_rows> pending_length{};
        std::size_t next_pending = 0;  // the ring's slot for the next line
        std::uint64_t pending_lines = 0;

        [[nodiscard]] std::size_t physical_row(int row) const
        {
            if (row == Screen::rows) return Screen::rows - 1;
            return (window_base + static_cast<std::size_t>(row - 1)) % window_rows;
        }
        std::array<Cell, columns>& row_of(int row) { return cells[physical_row(row)]; }
        void place_cursor(int row, int column);
        void blank_row(int row);
        void scroll_window(std::uint64_t count);
        void line_end();
        void put_glyph(std::uint8_t ch);
        void write_glyphs(std::string_view glyphs);
        void blank_window();
        void move_inside_window(int row_step, int column_step);
        void lay_pending_lines();
    };

    // The picture with every pending line laid in. Reading may lay them, so the picture is
    // mutable: what a reader sees is the same either way.
    const Picture& settled() const
    {
        if (picture_.pending_lines != 0) picture_.lay_pending_lines();
        return picture_;
    }
    Picture& settled()
    {
        if (picture_.pending_lines != 0) picture_.lay_pending_lines();
        return picture_;
    }

    mutable Picture picture_;
    std::uint64_t bell_count_ = 0;
};

}  // namespace stratto
