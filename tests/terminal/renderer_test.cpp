// SPDX-License-Identifier: MIT
#include "terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "support/vterm_screen.h"
#include "text/cp437.h"

namespace stratto::test {
namespace {

// The PC numbers blue as bit 0 and red as bit 2, the terminal the other way round, so bits 0 and 2
// change places and green stays. PC blue 1 becomes 4, brown 6 becomes 3, and black 0 and grey 7
// keep their numbers.
constexpr int ansi(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// What a cell of the model must look like on the terminal.
TermCell expected(Cell cell, TerminalKind kind, Palette palette)
{
    // The low four bits are the foreground, with 8 as its brightness. Bit 0x80 is blink, which is
    // why the background below is cut to three bits. Attribute 0x1E gives foreground 14, shown as
    // ansi(6) + 8 = 11, on background ansi(1) = 4.
    const int fg = cell.attribute & 0x0F;
    TermCell out;
    out.ch = cp437::glyphs[cell.ch];
    out.blink = (cell.attribute & 0x80) != 0;
    if (palette == Palette::terminal) {
        // Without colours, bold is the one trace of brightness, so it is expected on both kinds of
        // terminal.
        out.bold = (fg & 8) != 0;  // fg and bg stay the terminal's own, -1
        return out;
    }
    out.fg = ansi(fg & 7) + ((fg & 8) != 0 ? 8 : 0);
    out.bg = ansi((cell.attribute >> 4) & 7);
    // The Linux console gets brightness as bold, and the emulator with bold-is-bright on then
    // reports both the bold flag and a colour of 8 or more. On xterm the bright colour is sent by
    // its own code and bold must stay off.
    out.bold = kind == TerminalKind::linux_console && (fg & 8) != 0;
    return out;
}

::testing::AssertionResult shows(const VtermScreen& vt, const Screen& screen,
                                 TerminalKind kind = TerminalKind::xterm,
                                 Palette palette = Palette::pc)
{
    // The smaller of the two sizes is compared, so a terminal cut short or larger than the 25 rows
    // can be checked with the same function. Cells outside the overlap are the caller's business.
    const int rows = std::min(vt.rows(), Screen::rows);
    const int columns = std::min(vt.columns(), Screen::columns);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            // A cell whose content the model doesn't know has no expected look; skipping it lets a
            // test mix the output of other programs with the screen's own.
            if (!screen.cell_known(row, column)) continue;
            const TermCell want = expected(screen.cell(row, column), kind, palette);
            const TermCell got = vt.cell(row, column);
            if (got.ch != want.ch || got.fg != want.fg || got.bg != want.bg ||
                got.blink != want.blink || got.bold != want.bold) {
                return ::testing::AssertionFailure()
                       << "cell " << row << "," << column << ": U+" << std::hex
                       << static_cast<int>(got.ch) << " fg " << std::dec << got.fg << " bg "
                       << got.bg << " blink " << got.blink << " bold " << got.bold
                       << ", expected U+" << std::hex << static_cast<int>(want.ch) << " fg "
                       << std::dec << want.fg << " bg " << want.bg << " blink " << want.blink
                       << " bold " << want.bold << "\n"
                       << dump(vt);
            }
        }
    }
    if (vt.cursor_visible() != screen.cursor_visible) {
        return ::testing::AssertionFailure() << "cursor visible " << vt.cursor_visible();
    }
    // A hidden cursor may be left anywhere, so its place and shape count only while it is shown.
    if (screen.cursor_visible) {
        const int row = std::min(screen.cursor_row(), vt.rows());
        // The model's column can be 81, one past the last, after a full row; the terminal has no
        // such place and must show the cursor on column 80, or on its own last column if it is
        // narrower.
        const int column = std::min({screen.cursor_column(), Screen::columns, vt.columns()});
        if (vt.cursor_row() != row || vt.cursor_column() != column) {
            return ::testing::AssertionFailure()
                   << "cursor at " << vt.cursor_row() << "," << vt.cursor_column() << ", expected "
                   << row << "," << column;
        }
        // A terminal has no half-height cursor to choose, so the block stands for it.
        const int shape = screen.cursor_shape == CursorShape::half_block
                              ? VTERM_PROP_CURSORSHAPE_BLOCK
                              : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        // The shape is held against the model for xterm only; a failure on the Linux console kind
        // therefore never comes from it. The cursor must blink as well as have the right shape.
        if (kind == TerminalKind::xterm && (vt.cursor_shape() != shape || !vt.cursor_blinks())) {
            return ::testing::AssertionFailure() << "cursor shape " << vt.cursor_shape();
        }
    }
    // The emulator's flag records that the alternate screen was ever entered. Its picture would
    // vanish when the program leaves, whereas release() has to leave the picture standing.
    if (vt.alternate_screen_seen()) return ::testing::AssertionFailure() << "alternate screen used";
    return ::testing::AssertionSuccess();
}

// Renders into an empty string, so the result is this frame's bytes alone. The renderer remembers
// what it has sent: a second call with an unchanged screen gives an empty string, so each result
// must reach the emulator once and in order.
std::string frame(Renderer& renderer, const Screen& screen)
{
    std::string out;
    renderer.render(screen, out);
    return out;
}

// Goes through print_char, so control bytes act instead of showing: the tests end their lines with
// "\r", which moves to the start of the next row and scrolls the window from row 24. The cast
// keeps codes above 127 from turning negative.
void print(Screen& screen, std::string_view text)
{
    for (char c : text) screen.print_char(static_cast<std::uint8_t>(c));
}

// The search restarts one byte after each match, so overlapping matches count too.
std::size_t occurrences(std::string_view haystack, std::string_view needle)
{
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

// Every parameter of every SGR sequence in `bytes`.
std::vector<int> sgr_parameters(std::string_view bytes)
{
    std::vector<int> out;
    for (auto at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        // Stops at the first byte that is neither digit nor semicolon. Private sequences such as
        // "\x1b[?2026h" stop at their '?', cursor moves at their 'H', and both are passed over
        // because that byte is not 'm'.
        const auto end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end == std::string_view::npos || bytes[end] != 'm') continue;
        int value = 0;
        // The loop takes in the final 'm', which closes the last number as a semicolon closes the
        // others: "\x1b[0;1;33;44m" gives 0, 1, 33, 44. An empty parameter counts as 0, as it does
        // in SGR.
        for (auto i = at + 2; i <= end; ++i) {
            if (bytes[i] == ';' || bytes[i] == 'm') {
                out.push_back(value);
                value = 0;
            } else {
                value = value * 10 + (bytes[i] - '0');
            }
        }
    }
    return out;
}

TEST(Renderer, ShowsEveryGlyphInEveryColour)
{
    Screen screen;
    // Each glyph is put twice, under the attribute equal to its code and under the complement: 512
    // glyphs in all, with every attribute used twice. Code 0x00 thus appears black on black and
    // also under 0xFF, where a wrong glyph and a wrong colour can be told apart.
    for (int code = 0; code < 256; ++code) {
        screen.set_attribute(static_cast<std::uint8_t>(code));
        screen.put_glyph(static_cast<std::uint8_t>(code));
        screen.set_attribute(static_cast<std::uint8_t>(255 - code));
        screen.put_glyph(static_cast<std::uint8_t>(code));
    }
    for (TerminalKind kind : {TerminalKind::xterm, TerminalKind::linux_console}) {
        VtermScreen vt;
        // Without this the emulator would report bright yellow sent as bold 33 as colour 3, where
        // expected() wants 11.
        vt.set_bold_is_bright(kind == TerminalKind::linux_console);
        Renderer renderer(kind);
        vt.feed(frame(renderer, screen));
        EXPECT_TRUE(shows(vt, screen, kind));
    }
}

// NO_COLOR: the same picture in the terminal's own colours, with no colour code in any frame.
TEST(Renderer, TheTerminalsOwnColoursKeepThePictureBrightnessAndBlink)
{
    Screen screen;
    for (int code = 0; code < 256; ++code) {
        screen.set_attribute(static_cast<std::uint8_t>(code));
        screen.put_glyph(static_cast<std::uint8_t>(code));
    }
    for (TerminalKind kind : {TerminalKind::xterm, TerminalKind::linux_console}) {
        VtermScreen vt;
        vt.set_bold_is_bright(kind == TerminalKind::linux_console);
        Renderer renderer(kind, Palette::terminal);
        std::string bytes = frame(renderer, screen);
        vt.feed(bytes);
        EXPECT_TRUE(shows(vt, screen, kind, Palette::terminal));
        // Both forms of release are appended to the frame's bytes, so the check below covers the
        // codes sent on leaving too. It rejects 30 to 49 and 90 to 107, the foreground and
        // background codes including the default ones, and lets bold, blink and resets through.
        renderer.release(bytes, false);
        renderer.release(bytes, true);
        for (int parameter : sgr_parameters(bytes))
            EXPECT_TRUE(parameter < 30 || (parameter > 49 && parameter < 90) || parameter > 107)
                << parameter;
    }
}

TEST(Renderer, LightGreyOnBlueIsSentAsExplicitColours)
{
    Screen screen;
    // Attribute 0x17 is foreground 7 on background 1, which ansi() turns into 7 and 4, hence the
    // 37 and 44 below.
    screen.set_attribute(0x17);
    screen.clear();
    Renderer renderer;
    const std::string bytes = frame(renderer, screen);
    EXPECT_NE(bytes.find("\x1b[0;37;44m"), std::string::npos);
    // Counting the bare letter works because the screen is all blanks: no text holds an 'm', so
    // each one ends an SGR sequence.
    EXPECT_EQ(occurrences(bytes, "m"), 1u) << "one SGR for a screen of one colour";
    // A frame is wrapped in synchronized update mode, so a terminal that knows it shows the frame
    // at once; both markers are eight bytes long.
    EXPECT_EQ(bytes.substr(0, 8), "\x1b[?2026h");
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?2026l");
    VtermScreen vt;
    vt.feed(bytes);
    EXPECT_TRUE(shows(vt, screen));
    // The bottom right corner must be painted too, though writing there is where a terminal could
    // wrap and scroll.
    EXPECT_EQ(vt.cell(25, 80).bg, 4);
}

TEST(Renderer, AFrameWithoutChangesIsEmptyAndAChangedCellIsAllThatIsSent)
{
    Screen screen;
    Renderer renderer;
    // The first frame paints everything and is thrown away; it only brings the renderer level with
    // the screen.
    frame(renderer, screen);
    EXPECT_EQ(frame(renderer, screen), "");
    screen.set_cell(10, 40, 0x85);
    const std::string bytes = frame(renderer, screen);
    // Compared byte for byte: the update markers, one cursor move and the à as UTF-8. No colour
    // code is allowed, since the pen is still the one the first frame ended with.
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[10;40H\xc3\xa0\x1b[?2026l");
}

TEST(Renderer, ScrollsOfOneFrameBecomeOneScrollOfTheWindowAndRow25StaysPut)
{
    Screen screen;
    screen.set_attribute(0x17);
    screen.clear();
    screen.place_cursor(25, 1);
    print(screen, "status");
    screen.place_cursor(1, 1);
    for (int i = 1; i <= 24; ++i) print(screen, "line " + std::to_string(i) + "\r");
    Renderer renderer;
    VtermScreen vt;
    vt.feed(frame(renderer, screen));
    for (int i = 25; i <= 34; ++i) print(screen, "line " + std::to_string(i) + "\r");
    const std::string bytes = frame(renderer, screen);
    EXPECT_EQ(occurrences(bytes, "\x1b[1;24r"), 1u);
    EXPECT_EQ(occurrences(bytes, "\x1b[10S"), 1u);
    EXPECT_EQ(occurrences(bytes, "\x1b[r"), 1u);
    EXPECT_EQ(bytes.find("line 24"), std::string::npos)
        << "rows moved by the scroll are not sent again";
    vt.feed(bytes);
    EXPECT_TRUE(shows(vt, screen));
    EXPECT_EQ(vt.text(25), "status");
    EXPECT_EQ(vt.text(1), "line 12");
    EXPECT_EQ(vt.text(23), "line 34");
}

TEST(Renderer, AWholeNewWindowIsPaintedWithoutScrolling)
{
    Screen screen;
    Renderer renderer;
    VtermScreen vt;
    vt.feed(frame(renderer, screen));
    screen.place_cursor(24, 1);
    // Starting on row 24, each of the 24 line ends scrolls, so no row of the old window survives
    // and a scroll would save nothing.
    for (int i = 0; i < 24; ++i) print(screen, "x" + std::to_string(i) + "\r");
    const std::string bytes = frame(renderer, screen);
    EXPECT_EQ(bytes.find("\x1b[1;24r"), std::string::npos);
    vt.feed(bytes);
    EXPECT_TRUE(shows(vt, screen));
}

TEST(Renderer, TheCursorIsShownOnlyWhereAndHowTheModelSays)
{
    struct Case {
        bool visible;
        CursorShape shape;
        std::string_view sequence;
    };
    // The sequences are the standard cursor styles, 3 for a blinking underline and 1 for a
    // blinking block. The emulator starts with its cursor shown, so the hidden case needs an
    // explicit hide in the very first frame.
    for (const Case& c : {Case{true, CursorShape::underline, "\x1b[3 q"},
                          Case{true, CursorShape::half_block, "\x1b[1 q"},
                          Case{false, CursorShape::underline, "\x1b[?25l"}}) {
        Screen screen;
        print(screen, "Nome: ");
        screen.cursor_visible = c.visible;
        screen.cursor_shape = c.shape;
        Renderer renderer;
        VtermScreen vt;
        const std::string bytes = frame(renderer, screen);
        EXPECT_NE(bytes.find(c.sequence), std::string::npos);
        vt.feed(bytes);
        EXPECT_TRUE(shows(vt, screen));
    }
}

TEST(Renderer, TheCursorIsHiddenWhileDrawing)
{
    Screen screen;
    screen.cursor_visible = true;
    Renderer renderer;
    // Leaves the cursor shown on the terminal, so the next frame has to hide it before it writes
    // and show it again after.
    frame(renderer, screen);
    print(screen, "abc");
    const std::string bytes = frame(renderer, screen);
    const auto hidden = bytes.find("\x1b[?25l");
    ASSERT_NE(hidden, std::string::npos);
    EXPECT_LT(hidden, bytes.find("abc"));
    EXPECT_GT(bytes.find("\x1b[?25h"), bytes.find("abc"));
}

TEST(Renderer, RingsTheBellOncePerFrame)
{
    Screen screen;
    Renderer renderer;
    frame(renderer, screen);
    screen.bell();
    screen.bell();
    EXPECT_EQ(occurrences(frame(renderer, screen), "\a"), 1u);
    EXPECT_EQ(occurrences(frame(renderer, screen), "\a"), 0u);
}

TEST(Renderer, EightColourTerminalsGetBrightAsBoldAndNoBrightCodes)
{
    Screen screen;
    screen.set_attribute(0x1E);  // yellow on blue
    print(screen, "giallo");
    screen.set_attribute(0x17);
    print(screen, "grigio");
    Renderer renderer(TerminalKind::linux_console);
    const std::string bytes = frame(renderer, screen);
    // 0x1E is bright 6 on 1: bold, 33 and 44. Going on to 0x17, the 22 takes bold off and 37 sets
    // grey, while the blue background is the same and isn't sent again.
    EXPECT_NE(bytes.find("\x1b[0;1;33;44m"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[22;37m"), std::string::npos);
    for (int parameter : sgr_parameters(bytes))
        EXPECT_TRUE(parameter < 90 || parameter > 97) << parameter;
    VtermScreen vt;
    vt.set_bold_is_bright(true);
    vt.feed(bytes);
    EXPECT_TRUE(shows(vt, screen, TerminalKind::linux_console));
}

TEST(Renderer, ASmallerTerminalShowsWhatFitsAndARepaintAfterAResizeShowsTheRest)
{
    Screen screen;
    screen.set_attribute(0x17);
    screen.clear();
    // Lengths run from 30 to 69, so lines from i = 31 on are wider than the 60 columns and must be
    // cut there, not wrapped onto the next row.
    for (int i = 0; i < 40; ++i)
        print(screen,
              std::string(static_cast<std::size_t>(30 + i), static_cast<char>('a' + i % 26)) +
                  "\r");
    Renderer renderer;
    renderer.set_size(20, 60);
    VtermScreen small(20, 60);
    small.feed(frame(renderer, screen));
    EXPECT_TRUE(shows(small, screen));
    // Two more lines scroll the model's 24-row window, which is taller than this terminal, so an
    // incremental frame has to come out right there as well.
    print(screen, "more\rand more\r");
    small.feed(frame(renderer, screen));
    EXPECT_TRUE(shows(small, screen));

    VtermScreen large(30, 100);
    // 30 times 100 letters fill the whole terminal, so any cell the repaint left out, even a blank
    // one, would still show a z. The renderer has drawn this screen before and must send it all
    // again after set_size().
    large.feed(std::string(3000, 'z'));
    renderer.set_size(30, 100);
    large.feed(frame(renderer, screen));
    EXPECT_TRUE(shows(large, screen));
    EXPECT_EQ(large.cell(26, 1).ch, U'z') << "nothing is drawn below the 25 rows";
}

// What a command printed is not known to the program: it scrolls with the window and is never
// painted over with the cells the model held before.
TEST(Renderer, CellsACommandWroteScrollWithTheWindowAndAreNotPaintedOver)
{
    Screen screen;
    screen.set_attribute(0x17);
    screen.clear();
    print(screen, "\rNome del file: \r");
    Renderer renderer;
    VtermScreen vt;
    vt.feed(frame(renderer, screen));

    vt.feed("\x1b[3;1Hfile-uno\r\nfile-due\r\n");  // the listing, written by the command
    // Both calls are needed: forget_cells() marks the model's cells as unknown, and invalidate()
    // drops what the renderer believes is on the terminal. With invalidate() alone, the old blanks
    // would be painted over the listing.
    screen.forget_cells();
    renderer.invalidate();
    // The model takes over the cursor where the command left it, on row 5, so the next line
    // follows the listing.
    screen.place_cursor(vt.cursor_row(), vt.cursor_column());
    print(screen, "Durante\r");
    vt.feed(frame(renderer, screen));
    EXPECT_EQ(vt.text(3), "file-uno");
    EXPECT_EQ(vt.text(5), "Durante");
    EXPECT_TRUE(shows(vt, screen));

    screen.place_cursor(24, 1);
    // Two line ends from row 24 scroll by two: the listing goes from rows 3 and 4 to 1 and 2. The
    // model can't redraw those rows, so the terminal itself has to move them.
    print(screen, "\r\r");
    vt.feed(frame(renderer, screen));
    EXPECT_EQ(vt.text(1), "file-uno");
    EXPECT_EQ(vt.text(2), "file-due");
    EXPECT_EQ(vt.text(3), "Durante");
    EXPECT_TRUE(shows(vt, screen));

    renderer.invalidate();  // a resize: every known cell again, still none of the unknown
    vt.feed(frame(renderer, screen));
    EXPECT_EQ(vt.text(1), "file-uno");
    EXPECT_TRUE(shows(vt, screen));
}

TEST(Renderer, ReleaseLeavesThePictureAndPutsThePromptBelowIt)
{
    Screen screen;
    screen.set_attribute(0x17);
    screen.clear();
    print(screen, "Fine Conversione !");
    Renderer renderer;
    VtermScreen vt;
    vt.feed(frame(renderer, screen));
    std::string bytes;
    renderer.release(bytes, true);
    vt.feed(bytes);
    vt.feed("$ ");
    EXPECT_EQ(vt.text(1), "Fine Conversione !");
    EXPECT_EQ(vt.text(2), "$");
    // The frame had painted these rows blue, so a default background proves that release() erased
    // them after resetting the colours.
    for (int row = 2; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(vt.cell(row, column).bg, -1) << "clean rows below the picture, at " << row;
    }
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
}

// Drawing only the differences, frame after frame, must give exactly what drawing everything
// once gives: random screen operations between frames of random length.
TEST(Renderer, IncrementalFramesEqualAFullRepaint)
{
    // Odd seeds are xterm and even ones the Linux console; seeds 5 and 6 go without colours, so
    // all four pairings are run. The seed is printed on failure and gives the same run again with
    // the same standard library.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const TerminalKind kind = seed % 2 == 0 ? TerminalKind::linux_console : TerminalKind::xterm;
        // Without colours, pens that differ only in colour look the same: none is sent.
        const Palette palette = seed > 4 ? Palette::terminal : Palette::pc;
        Screen screen;
        Renderer renderer(kind, palette);
        VtermScreen vt;
        vt.set_bold_is_bright(kind == TerminalKind::linux_console);
        for (int frame_number = 0; frame_number < 300; ++frame_number) {
            // Zero is allowed, so frames with nothing changed occur among the others.
            const int operations = pick(0, 40);
            for (int i = 0; i < operations; ++i) {
                switch (pick(0, 13)) {
                case 0: screen.set_attribute(static_cast<std::uint8_t>(pick(0, 255))); break;
                case 1: screen.print_char(static_cast<std::uint8_t>(pick(0, 255))); break;
                case 2:
                case 3: {
                    // Up to 90 glyphs, more than a row holds, so some runs go past the row's end.
                    std::string text(static_cast<std::size_t>(pick(1, 90)), ' ');
                    for (char& c : text) c = static_cast<char>(pick(32, 255));
                    screen.write_glyphs(text);
                    break;
                }
                case 4:
                case 5: screen.line_end(); break;
                case 6:
                    // Up to 30 line ends in one go can scroll away the whole 24-row window, while
                    // short runs leave part of it to be moved.
                    for (int n = pick(1, 30); n > 0; --n) screen.line_end();
                    break;
                case 7:
                    screen.set_cell(pick(1, 25), pick(1, 80),
                                    static_cast<std::uint8_t>(pick(0, 255)));
                    break;
                // Column 81 is the state after a full row, with the cursor past the last cell.
                case 8: screen.place_cursor(pick(1, 25), pick(1, 81)); break;
                case 9: screen.cursor_visible = pick(0, 1) == 1; break;
                case 10:
                    screen.cursor_shape =
                        pick(0, 1) == 1 ? CursorShape::half_block : CursorShape::underline;
                    break;
                case 11:
                    // Clearing is kept rare, 1 in 21 of these picks, so that content builds up for
                    // the differences to work on.
                    if (pick(0, 20) == 0) screen.clear();
                    break;
                case 12:
                    // The conversion's lines, which the screen keeps as text until it is read.
                    for (int n = pick(1, 40); n > 0; --n) {
                        LineRoom room{};
                        const auto length = static_cast<std::size_t>(pick(0, 79));
                        for (char& c : room) c = static_cast<char>(pick(32, 126));
                        // When the line isn't taken, the same text goes through write_glyphs() and
                        // line_end(), so every round adds its line by one way or the other. A
                        // length of 79 at most never fills the row, and 0 gives an empty line.
                        if (!screen.print_glyph_line(room, length)) {
                            screen.write_glyphs(std::string_view(room.data(), length));
                            screen.line_end();
                        }
                    }
                    break;
                default: print(screen, "\t\x1c\x1d\x1e\x1f"); break;
                }
            }
            vt.feed(frame(renderer, screen));
            // Stops at the first bad frame, since each later one builds on what the terminal shows
            // now.
            ASSERT_TRUE(shows(vt, screen, kind, palette))
                << "seed " << seed << ", frame " << frame_number;
        }
        // A new renderer on a new terminal has no earlier state to lean on, so its single frame is
        // the full picture the 300 incremental ones must have reached.
        Renderer fresh(kind, palette);
        VtermScreen full;
        full.set_bold_is_bright(kind == TerminalKind::linux_console);
        full.feed(frame(fresh, screen));
        for (int row = 1; row <= Screen::rows; ++row) {
            for (int column = 1; column <= Screen::columns; ++column) {
                const TermCell a = vt.cell(row, column);
                const TermCell b = full.cell(row, column);
                ASSERT_TRUE(a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink &&
                            a.bold == b.bold)
                    << "seed " << seed << " cell " << row << "," << column;
            }
        }
    }
}

}  // namespace
}  // namespace stratto::test
