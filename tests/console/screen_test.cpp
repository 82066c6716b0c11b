// SPDX-License-Identifier: MIT
#include "console/screen.h"
#include "support/screen_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace stratto::test {
namespace {

// Goes through print_char, so control codes act; write_glyphs would put them on the screen as
// glyphs. The cast keeps bytes from 0x80 up from turning negative on the way.
void print(Screen& screen, std::string_view bytes)
{
    for (char ch : bytes) screen.print_char(static_cast<std::uint8_t>(ch));
}

std::string repeat(std::size_t count, char ch) { return std::string(count, ch); }

struct RowText {
    int row;
    std::string text;
};

// `before` is printed from row 1, column 1 of a cleared screen; the cursor is then put at
// (row, column) unless row is 0, and `bytes` are printed.
struct PrintCase {
    const char* name;
    std::string before;
    int row;
    // Ignored when row is 0; the cursor then stays where `before` left it.
    int column;
    std::string bytes;
    int end_row;
    int end_column;
    // Only the rows listed are compared, so a case names just those that matter to it.
    std::vector<RowText> rows;
};

void check(const PrintCase& c)
{
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.clear();
    print(screen, c.before);
    // Placing comes after `before`, so a case can start on text already there, on row 25 or at any
    // column, whatever was printed first.
    if (c.row != 0) screen.place_cursor(c.row, c.column);
    print(screen, c.bytes);
    EXPECT_EQ(screen.cursor_row(), c.end_row);
    EXPECT_EQ(screen.cursor_column(), c.end_column);
    for (const RowText& expected : c.rows) {
        EXPECT_EQ(row_text(screen, expected.row), expected.text) << "row " << expected.row;
    }
}

// The 80th glyph leaves the cursor at column 81, and the wrap waits for the next glyph. A line end
// from there goes to column 1 of row 2; had the wrap been done at once, it would reach row 3 and
// leave an empty row.
TEST(Screen, DeferredWrapAndLineEnd)
{
    const std::string full = repeat(80, 'a');
    // A line end on row 24 or 25 scrolls rows 1 to 24 and leaves the cursor on row 24, so "top"
    // disappears from row 1. On row 25 the x takes column 80, and the y wraps into the window, not
    // back onto row 25, which keeps the x.
    const PrintCase cases[] = {
        {"79 glyphs stay short of the edge", repeat(79, 'a'), 0, 0, "", 1, 80, {{2, ""}}},
        {"80 glyphs leave the cursor past the edge", full, 0, 0, "", 1, 81, {{1, full}, {2, ""}}},
        {"the 81st glyph wraps first", full, 0, 0, "b", 2, 2, {{1, full}, {2, "b"}}},
        {"a line end from column 81 moves one row", full, 0, 0, "\r", 2, 1, {{2, ""}, {3, ""}}},
        {"line end, then text, from column 81", full, 0, 0, "\rb", 2, 2, {{2, "b"}}},
        {"line feed from column 81 too", full, 0, 0, "\nb", 2, 2, {{2, "b"}}},
        {"a line end from column 1 leaves an empty row",
         "x\r",
         0,
         0,
         "\r",
         3,
         1,
         {{1, "x"}, {2, ""}}},
        {"a line end mid-row", "abc", 0, 0, "\r", 2, 1, {{1, "abc"}}},
        {"a line end on row 24 scrolls", "top", 24, 5, "\r", 24, 1, {{1, ""}}},
        {"a line end on row 25 scrolls the window", "top", 25, 5, "\r", 24, 1, {{1, ""}}},
        {"row 25 wraps into the window",
         "top",
         25,
         80,
         "xy",
         24,
         2,
         {{1, ""}, {24, "y"}, {25, repeat(79, ' ') + "x"}}},
    };
    for (const PrintCase& c : cases) check(c);
}

TEST(Screen, Controls)
{
    const std::string full = repeat(80, 'a');
    // Tab stops are at columns 9, 17 and so on up to 73, and a tab writes blanks up to the next
    // one: one from column 8, eight from column 9. From column 73 eight blanks fill the row and
    // leave column 81. Code 29 from column 81 goes to column 80, so the X replaces the last a.
    // Moves up and down stop at rows 1 and 24.
    const PrintCase cases[] = {
        {"bell writes nothing", "", 0, 0, "\a", 1, 1, {{1, ""}}},
        {"tab from column 1 goes to 9", "", 0, 0, "\tx", 1, 10, {{1, repeat(8, ' ') + "x"}}},
        {"tab from column 8 writes one blank", "1234567", 0, 0, "\tx", 1, 10, {{1, "1234567 x"}}},
        {"tab from column 9 writes eight blanks",
         "12345678",
         0,
         0,
         "\tx",
         1,
         18,
         {{1, "12345678" + repeat(8, ' ') + "x"}}},
        {"tab from column 73 fills the row", repeat(72, 'a'), 0, 0, "\t", 1, 81, {{2, ""}}},
        {"tab from column 81 wraps first", full, 0, 0, "\tx", 2, 10, {{2, repeat(8, ' ') + "x"}}},
        {"tab blanks cover old text",
         "abcdefghijk",
         1,
         3,
         "\t",
         1,
         9,
         {{1, "ab" + repeat(6, ' ') + "ijk"}}},
        {"11 goes home and blanks nothing",
         "abc\rdef",
         0,
         0,
         "\vX",
         1,
         2,
         {{1, "Xbc"}, {2, "def"}}},
        {"12 blanks the window and goes home", "abc\rdef", 0, 0, "\f", 1, 1, {{1, ""}, {2, ""}}},
        {"28 moves right", "abcdef", 3, 5, "\x1c", 3, 6, {{3, ""}}},
        {"28 from column 80 goes to the next row", "", 3, 80, "\x1c", 4, 1, {{3, ""}, {4, ""}}},
        {"29 moves left", "abcdef", 1, 5, "\x1dX", 1, 5, {{1, "abcXef"}}},
        {"29 from column 1 goes to column 80 above", "", 3, 1, "\x1d", 2, 80, {{2, ""}}},
        {"29 at home stays", "", 1, 1, "\x1d", 1, 1, {}},
        {"29 from column 81 goes to the row's last cell",
         full,
         0,
         0,
         "\x1dX",
         1,
         81,
         {{1, repeat(79, 'a') + "X"}, {2, ""}}},
        {"30 moves up", "", 3, 5, "\x1e", 2, 5, {}},
        {"30 on row 1 stays", "abc", 1, 2, "\x1eX", 1, 3, {{1, "aXc"}}},
        {"31 moves down", "", 3, 5, "\x1f", 4, 5, {}},
        {"31 on row 24 does not scroll", "abc", 24, 5, "\x1f", 24, 5, {{1, "abc"}}},
        {"other low codes are glyphs",
         "",
         0,
         0,
         std::string("\0\1\b\x0e\x1b", 5),
         1,
         6,
         {{1, std::string("\0\1\b\x0e\x1b", 5)}}},
        {"codes 127 and up are glyphs",
         "",
         0,
         0,
         "\x7f\x80\xfe\xff",
         1,
         5,
         {{1, "\x7f\x80\xfe\xff"}}},
    };
    for (const PrintCase& c : cases) check(c);
}

// Each bell adds one to the count, so two in a row are not merged.
TEST(Screen, BellIsCounted)
{
    Screen screen;
    print(screen, "\a\a");
    EXPECT_EQ(screen.bell_count(), 2U);
}

// Form feed blanks only rows 1 to 24, unlike clear, which also blanks row 25.
TEST(Screen, FormFeedSparesRow25)
{
    Screen screen;
    screen.clear();
    screen.place_cursor(25, 1);
    print(screen, "status");
    screen.place_cursor(1, 1);
    print(screen, "text\f");
    EXPECT_EQ(row_text(screen, 1), "");
    EXPECT_EQ(row_text(screen, 25), "status");
}

TEST(Screen, ControlsMoveWithoutScrolling)
{
    Screen screen;
    // The last cell of the window: a step down or right has nowhere to go from here, and unlike a
    // line end on this row it must not scroll.
    screen.place_cursor(24, 80);
    print(screen, "\x1f\x1c\x1f");
    EXPECT_EQ(screen.scroll_count(), 0U);
    EXPECT_EQ(screen.cursor_row(), 24);
}

// 30 printed lines after a clear: the line end of the 24th and of every later one scrolls
// rows 1-24 once, so lines 8..30 stand on rows 1..23; row 25 keeps the colours of the clear.
TEST(Screen, ScrollingKeepsRow25AndBlanksInTheCurrentAttribute)
{
    // Two different colours show for every blank whether the clear or a scroll made it.
    constexpr std::uint8_t cleared = 0x17;
    constexpr std::uint8_t printed = 0x4E;
    Screen screen;
    screen.set_attribute(cleared);
    screen.clear();
    screen.set_attribute(printed);
    for (int line = 1; line <= 30; ++line) {
        screen.write_glyphs("line " + std::to_string(line));
        screen.line_end();
    }

    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.scroll_count(), 7U);
    for (int row = 1; row <= 23; ++row) {
        const int line = row + 7;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(row_text(screen, row), "line " + std::to_string(line));
        EXPECT_EQ(screen.cell(row, 1).attribute, printed);
        // Lines 25 and later were written on rows that a scroll had blanked.
        EXPECT_EQ(screen.cell(row, 80), (Cell{' ', line >= 25 ? printed : cleared}));
    }
    for (int column = 1; column <= Screen::columns; ++column) {
        EXPECT_EQ(screen.cell(24, column), (Cell{' ', printed})) << "column " << column;
        EXPECT_EQ(screen.cell(25, column), (Cell{' ', cleared})) << "column " << column;
    }
}

TEST(Screen, ClearingBlanksInTheCurrentAttribute)
{
    Screen screen;
    // Starting away from home, with text in another colour, makes a missed cursor move or a cell
    // left over from before visible.
    screen.place_cursor(12, 40);
    screen.set_attribute(0x17);
    print(screen, "text");
    screen.set_attribute(0x2A);
    screen.clear();
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 1);
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int column = 1; column <= Screen::columns; ++column) {
            ASSERT_EQ(screen.cell(row, column), (Cell{' ', 0x2A})) << row << "," << column;
        }
    }

    screen.set_attribute(0x61);
    // The new attribute reaches row 24 but not row 25, which keeps the 0x2A of the clear.
    print(screen, "\f");
    EXPECT_EQ(screen.cell(24, 80), (Cell{' ', 0x61}));
    EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 0x2A}));
}

// The scroll count is not compared here, so callers that need it do so themselves. A failed ASSERT
// leaves only this function and the caller goes on.
void expect_same_screen(const Screen& got, const Screen& want)
{
    EXPECT_EQ(got.cursor_row(), want.cursor_row());
    EXPECT_EQ(got.cursor_column(), want.cursor_column());
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int column = 1; column <= Screen::columns; ++column) {
            ASSERT_EQ(got.cell(row, column), want.cell(row, column)) << row << "," << column;
        }
    }
}

// The block path of printing must leave exactly what one glyph at a time leaves.
TEST(Screen, WriteGlyphsEqualsPutGlyphOneByOne)
{
    struct Case {
        int row;
        int column;
        std::size_t length;
    };
    // From column 75 there is room for 6 glyphs, so 5, 6 and 7 fall short of the edge, meet it and
    // pass it. Column 81 starts with a wrap pending. 255 glyphs from row 24 take three full rows
    // and 15 more, which scrolls three times; three from column 79 of row 25 wrap the last one
    // into the window.
    const Case cases[] = {
        {1, 1, 0},   {1, 1, 1},   {1, 1, 80},   {1, 1, 81},  {1, 1, 200}, {1, 75, 5},
        {1, 75, 6},  {1, 75, 7},  {1, 81, 0},   {1, 81, 1},  {1, 81, 80}, {1, 81, 81},
        {24, 75, 6}, {24, 81, 3}, {24, 1, 255}, {25, 79, 3}, {25, 81, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + " length " +
                     std::to_string(c.length));
        std::string glyphs;
        // The glyphs run from '!' to 'z' and repeat after 90, not 80, so a row copied to the wrong
        // place does not look like its neighbour.
        for (std::size_t i = 0; i < c.length; ++i)
            glyphs.push_back(static_cast<char>('!' + i % 90));

        Screen block;
        Screen single;
        for (Screen* screen : {&block, &single}) {
            screen->set_attribute(0x17);
            screen->clear();
            // Old text in another colour makes it visible when the block path writes too many
            // cells or too few.
            print(*screen, "first\rsecond");
            screen->set_attribute(0x1E);
            screen->place_cursor(c.row, c.column);
        }
        block.write_glyphs(glyphs);
        for (char ch : glyphs) single.put_glyph(static_cast<std::uint8_t>(ch));
        expect_same_screen(block, single);
        EXPECT_EQ(block.scroll_count(), single.scroll_count());
    }
}

// Whole lines kept as text must leave exactly what laying each into cells at once leaves:
// the same random operations on a screen that keeps them and on one that never does, with
// runs of lines long and short between the looks, then every cell, whether it is known, the
// cursor and the scroll count compared.
TEST(Screen, LinesKeptAsTextEqualLinesLaidAtOnce)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fixed seed repeats the same run with the same standard library; how
        // uniform_int_distribution maps the engine's numbers may differ between libraries.
        std::mt19937 random(seed);
        const auto pick = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        Screen kept;
        Screen laid;
        // Runs one operation on both screens, which must stay in step. Random values are drawn
        // before the call, since a draw inside the operation would give each screen its own.
        const auto both = [&](auto operation) {
            operation(kept);
            operation(laid);
        };
        // A line can be kept as text only if it starts at column 1 of rows 1 to 24. The laid
        // screen is asked, so that this check does not itself read the cursor of the kept one.
        const auto laid_takes_lines = [&] {
            return laid.cursor_column() == 1 && laid.cursor_row() <= Screen::window_rows;
        };
        const auto glyph_lines = [&](int count) {
            for (int n = 0; n < count; ++n) {
                LineRoom room{};
                const auto length = static_cast<std::size_t>(pick(0, 80));
                // The whole room is filled, past the length too, so bytes behind the line would
                // show up if they were printed.
                for (char& c : room) c = static_cast<char>(pick(32, 255));
                const std::string_view line(room.data(), length);
                const bool from_window_start = laid_takes_lines();
                ASSERT_EQ(kept.takes_glyph_lines(), from_window_start);
                const bool taken = kept.print_glyph_line(room, length);
                ASSERT_EQ(taken, from_window_start);
                // A refused line must have left the screen untouched, because the same line is now
                // printed in full by the ordinary calls.
                if (!taken) {
                    kept.write_glyphs(line);
                    kept.line_end();
                }
                laid.write_glyphs(line);
                laid.line_end();
            }
        };
        // A run of lines at once, each with its CR LF, as the conversion hands them over.
        const auto glyph_line_run = [&](int count) {
            // There is no fallback for a run, so away from a line start in the window the step is
            // skipped and neither screen changes.
            if (!laid_takes_lines()) return;
            std::string run;
            for (int n = 0; n < count; ++n) {
                std::string line(static_cast<std::size_t>(pick(0, 80)), ' ');
                // From 32 up no CR or LF can fall inside a line, so the pairs in the run are
                // exactly its line ends.
                for (char& c : line) c = static_cast<char>(pick(32, 255));
                run += line + "\r\n";
                laid.write_glyphs(line);
                laid.line_end();
            }
            // The count goes along with the text and may be 0 with an empty run.
            kept.print_glyph_lines(run, static_cast<std::uint64_t>(count));
        };
        // 13 and 15 reach the default branch, so about 50 of the 400 steps compare everything;
        // between them lines can pile up unread.
        for (int step = 0; step < 400; ++step) {
            switch (pick(0, 15)) {
            case 14: glyph_line_run(pick(0, 60)); break;
            case 0:
            case 1:
            case 2: glyph_lines(pick(1, 3)); break;
            // Around the 24 rows of the window, where the first of the kept lines begin to scroll
            // away.
            case 3: glyph_lines(pick(20, 26)); break;
            // Up to 200 lines, so that most of a run may have left the window before anything
            // looks at it.
            case 4: glyph_lines(pick(1, 200)); break;
            case 5: {
                const auto attribute = static_cast<std::uint8_t>(pick(0, 255));
                both([&](Screen& s) { s.set_attribute(attribute); });
                break;
            }
            case 6: {
                const auto ch = static_cast<std::uint8_t>(pick(0, 255));
                both([&](Screen& s) { s.print_char(ch); });
                break;
            }
            case 7: {
                const std::string text(static_cast<std::size_t>(pick(0, 90)),
                                       static_cast<char>(pick(32, 255)));
                both([&](Screen& s) { s.write_glyphs(text); });
                break;
            }
            case 8: both([](Screen& s) { s.line_end(); }); break;
            case 9: {
                // Column 1 often: only there are lines kept, and row 25 is not in the window.
                const int row = pick(1, 25);
                // 81 is allowed here, so lines and text also start with a wrap pending.
                const int column = pick(0, 1) == 0 ? 1 : pick(1, 81);
                both([&](Screen& s) { s.place_cursor(row, column); });
                break;
            }
            case 10: {
                const int row = pick(1, 25);
                const int column = pick(1, 80);
                const auto ch = static_cast<std::uint8_t>(pick(0, 255));
                both([&](Screen& s) { s.set_cell(row, column, ch); });
                break;
            }
            case 11:
                switch (pick(0, 4)) {
                case 0: both([](Screen& s) { s.forget_cells(); }); break;
                case 1: both([](Screen& s) { s.scroll_window(); }); break;
                case 2: both([](Screen& s) { s.blank_window(); }); break;
                case 3: both([](Screen& s) { s.clear(); }); break;
                default: both([](Screen& s) { s.put_glyph('#'); }); break;
                }
                break;
            // Reading only the cursor must give the right answer while lines may still be kept as
            // text, and must not disturb what later steps see.
            case 12:
                // A reader that asks for one thing only: the cursor, as the item-fit rule does.
                ASSERT_EQ(kept.cursor_column(), laid.cursor_column()) << "step " << step;
                break;
            default:
                ASSERT_EQ(kept.scroll_count(), laid.scroll_count()) << "step " << step;
                ASSERT_EQ(kept.cursor_row(), laid.cursor_row()) << "step " << step;
                ASSERT_EQ(kept.cursor_column(), laid.cursor_column()) << "step " << step;
                for (int row = 1; row <= Screen::rows; ++row) {
                    // Equal cells are not enough: after forget_cells the screens must also agree
                    // on which rows and cells are known.
                    ASSERT_EQ(kept.row_known(row), laid.row_known(row)) << "step " << step;
                    for (int column = 1; column <= Screen::columns; ++column) {
                        ASSERT_EQ(kept.cell(row, column), laid.cell(row, column))
                            << "step " << step << " cell " << row << "," << column;
                        ASSERT_EQ(kept.cell_known(row, column), laid.cell_known(row, column))
                            << "step " << step << " cell " << row << "," << column;
                    }
                }
                break;
            }
        }
    }
}

}  // namespace
}  // namespace stratto::test
