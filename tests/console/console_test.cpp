// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/line_runs.h"
#include "failures/failure.h"
#include "failures/process_end.h"
#include "support/failure_of.h"
#include "support/screen_text.h"
#include "support/temp_directory.h"

namespace stratto::test {
namespace {

// Drives a Console with no real terminal and checks what it leaves in the screen model or writes
// to its output file. A Rig joins a file of key bytes, an output file and the Console between
// them: tests of the screen read screen(), tests of redirected output read written(). The cases of
// a table get a fresh Console, so no cursor, count or colour passes from one to the next. Some
// tests feed the same lines through two paths and compare the pictures. The last one puts a
// scripted Display in the terminal's place, to decide when keys arrive during a wait.
std::string repeat(std::size_t count, char ch) { return std::string(count, ch); }

// A file that stands in for a redirected standard stream.
class TempFile {
public:
    explicit TempFile(std::string_view content = {})
    {
        // The file must be there before the open, which does not create it. The new descriptor
        // stands at offset 0, so keys are read from the first byte.
        directory_.write("stream", content);
        fd_ = ::open((directory_.path() / "stream").c_str(), O_RDWR);
        // A throw here skips the destructor, so close never gets -1; directory_ is complete by now
        // and is still destroyed.
        if (fd_ < 0) throw std::runtime_error("open failed");
    }
    // A copy would close the same descriptor a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { ::close(fd_); }

    [[nodiscard]] int fd() const { return fd_; }
    // Goes through the directory and not through fd_, whose offset stands behind what the console
    // has written.
    [[nodiscard]] std::string content() const { return directory_.read("stream"); }

private:
    TempDirectory directory_;
    int fd_ = -1;
};

// A console with no terminal: input always from a file of key bytes, output either to the
// screen model or to a file.
struct Rig {
    // The input is never a console here, so keys come from the file and the display pointer can be
    // null. Without `keys` the input is at its end from the start, which suits tests that only
    // print.
    explicit Rig(std::string_view keys = {}, bool output_is_console = true)
        : input(keys),
          console(ConsoleStreams{false, output_is_console, input.fd(), output.fd()}, nullptr)
    {}
    // The console is brought up to date first, since the file shows only what has reached it.
    // Tests therefore call this after their last step.
    [[nodiscard]] std::string written()
    {
        console.bring_up_to_date();
        return output.content();
    }
    [[nodiscard]] const Screen& screen() const { return console.screen(); }
    // A run of the conversion's lines over `source`, from an empty line, with no stop ahead.
    RunTaken take_run(std::string_view source)
    {
        // The run starts with an empty line of length 0. Both are locals, so whatever the run
        // leaves in them is dropped, and a test sees only the screen and the counts returned.
        LineRoom line{};
        std::size_t length = 0;
        NoCopy copy;
        return console.lines().take_run(
            std::span(reinterpret_cast<const unsigned char*>(source.data()), source.size()),
            KeySource::no_stop_ahead, false, line, length, copy);
    }

    // The files are declared ahead of the console: their descriptors are open when it is built
    // from them, and close only after it is destroyed.
    TempFile input;
    TempFile output;
    Console console;
};

// ---- The item-fit rule on the screen ----

TEST(ConsoleScreen, ItemFit)
{
    struct Case {
        const char* name;
        int column;  // where the item starts out, after a cleared screen
        std::string item;
        int first_row;  // where its first character lands; 0: nowhere
        int first_column;
        int end_row;
        int end_column;
    };
    // The room runs from the cursor through column 80: at column 71 it is 81 - 71 = 10, so ten
    // characters stay and eleven move. An item too long for a whole row moves as well, unless it
    // already starts at column 1: 300 from column 50 fill rows 2 to 4 with 240 and put 60 on row
    // 5, which ends at column 61. Column 81 means a full row whose wrap is still to come.
    const Case cases[] = {
        {"an item equal to the room stays", 71, repeat(10, 'b'), 1, 71, 1, 81},
        {"one longer moves to the next row", 71, repeat(11, 'b'), 2, 1, 2, 12},
        {"one character at column 80 fits", 80, "b", 1, 80, 1, 81},
        {"two at column 80 move", 80, "bb", 2, 1, 2, 3},
        {"a full row from column 1", 1, repeat(80, 'b'), 1, 1, 1, 81},
        {"81 from column 1 wrap", 1, repeat(81, 'b'), 1, 1, 2, 2},
        {"one character at column 81", 81, "b", 2, 1, 2, 2},
        {"an empty item at column 81 stays", 81, "", 0, 0, 1, 81},
        {"an empty item mid-row stays", 40, "", 0, 0, 1, 40},
        {"256 from column 2 move", 2, repeat(256, 'b'), 2, 1, 5, 17},
        {"256 from column 1 stay", 1, repeat(256, 'b'), 1, 1, 4, 17},
        {"300 from column 50 move", 50, repeat(300, 'b'), 2, 1, 5, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.console.clear_screen();
        // Text of column - 1 characters brings the cursor to the wanted column. At most 80 are
        // needed, which fit from column 1, so this text never moves itself.
        const std::string before = repeat(static_cast<std::size_t>(c.column - 1), 'x');
        rig.console.print_text(before);
        ASSERT_EQ(rig.screen().cursor_column(), c.column);
        rig.console.print_text(c.item);
        EXPECT_EQ(rig.screen().cursor_row(), c.end_row);
        EXPECT_EQ(rig.screen().cursor_column(), c.end_column);
        if (c.first_row != 0) {
            EXPECT_EQ(rig.screen().cell(c.first_row, c.first_column).ch, 'b');
            // An item that moved must have gone whole: row 1 holds the earlier text and no first
            // part of the item.
            if (c.first_row == 2) {
                EXPECT_EQ(row_text(rig.screen(), 1), before);
            }
        }
    }
}

TEST(ConsoleScreen, LineEndAfterAFullRowMovesOneRow)
{
    Rig rig;
    rig.console.clear_screen();
    rig.console.print_text(repeat(70, 'x'));
    // 70 + 10 = 80 fits exactly and leaves the cursor at column 81 of row 1. The line end then
    // moves it to row 2; had the full row wrapped at once, "z" would land on row 3.
    rig.console.print_line(repeat(10, 'y'));
    rig.console.print_text("z");
    EXPECT_EQ(row_text(rig.screen(), 1), repeat(70, 'x') + repeat(10, 'y'));
    EXPECT_EQ(row_text(rig.screen(), 2), "z");
}

TEST(ConsoleScreen, EmptyPrintLineOnlyEndsTheLine)
{
    Rig rig;
    rig.console.clear_screen();
    rig.console.print_text(repeat(80, 'x'));
    // An empty item needs no room even at column 81, so the line end is the only move, from row 1
    // to row 2. The second call starts at column 1 and leaves a blank row behind it.
    rig.console.print_line("");
    EXPECT_EQ(rig.screen().cursor_row(), 2);
    EXPECT_EQ(rig.screen().cursor_column(), 1);
    rig.console.print_line("");
    EXPECT_EQ(rig.screen().cursor_row(), 3);
}

// The conversion's lines come in a room the screen keeps as text: wherever the cursor
// stands, what they leave must be what the same lines printed as text leave.
TEST(ConsoleScreen, LinesFromARoomLandAsTheSameLinesPrintedAsText)
{
    struct Case {
        const char* name;
        std::size_t before;  // characters printed on row 1 first
        int lines;           // then printed in turn, 0 to 79 characters long
    };
    const Case cases[] = {
        {"from column 1", 0, 3},
        {"mid-row, the first fits and the next move", 30, 3},
        {"at column 80", 79, 2},
        {"past a full row", 80, 2},
        {"more than the window holds", 0, 90},
        {"more than the window holds, mid-row", 45, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig from_room;
        Rig from_text;
        for (Rig* rig : {&from_room, &from_text}) {
            rig->console.clear_screen();
            rig->console.print_text(repeat(c.before, 'x'));
        }
        for (int line = 0; line < c.lines; ++line) {
            LineRoom room;
            room.fill('#');  // whatever lies behind a line must not show
            // 37 and 80 share no factor, so the lengths take each value from 0 to 79 once before
            // they repeat: 0, 37, 74, 31 and so on. The 90 lines cover them all, and none reaches
            // past the 96 bytes of the room.
            const auto length = static_cast<std::size_t>(line * 37 % 80);
            for (std::size_t i = 0; i < length; ++i) room[i] = static_cast<char>('a' + line % 26);
            from_room.console.lines().put_line(room, length);
            // The view ends at `length`, so the text path never sees the '#' filling that the room
            // path has to keep off the screen.
            from_text.console.print_line(std::string_view(room.data(), length));
        }
        EXPECT_EQ(from_room.screen().cursor_row(), from_text.screen().cursor_row());
        EXPECT_EQ(from_room.screen().cursor_column(), from_text.screen().cursor_column());
        // Rows can look alike after a different number of scrolls, so the count is compared too.
        EXPECT_EQ(from_room.screen().scroll_count(), from_text.screen().scroll_count());
        for (int row = 1; row <= Screen::rows; ++row) {
            EXPECT_EQ(row_text(from_room.screen(), row), row_text(from_text.screen(), row))
                << "row " << row;
        }
    }
}

// A run of the conversion's lines written in place for the screen: the same picture as the
// lines it took printed one by one; and no run where the lines would have to be fitted.
TEST(ConsoleScreen, ARunOfLinesLandsAsTheSameLinesPrintedOneByOne)
{
    if (!has_line_runs) GTEST_SKIP() << "no runs of lines on this CPU";
    // "before" leaves the cursor on row 2, and no line is longer than a row. So 23 lines bring it
    // to row 2 + 23 = 25 without a scroll, the 24th is the first to scroll, and 200 push
    // everything printed early out of the window.
    for (const int lines : {0, 1, 23, 24, 25, 200}) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        Rig from_run;
        Rig from_text;
        for (Rig* rig : {&from_run, &from_text}) {
            rig->console.clear_screen();
            rig->console.print_line("before");
        }
        std::vector<std::string> texts;
        std::string source;
        for (int line = 0; line < lines; ++line) {
            texts.emplace_back(static_cast<std::size_t>(line * 37 % 80),
                               static_cast<char>('a' + line % 26));
            source += texts.back() + "\r";
        }
        // Whole groups only: the last lines are for the line-by-line path.
        source.resize((source.size() + 31) / 32 * 32, '\0');
        const RunTaken taken = from_run.take_run(source);
        EXPECT_EQ(taken.bytes, source.size());
        // The run may print up to three lines fewer than the source holds. The 3 is added on the
        // left because the sizes are unsigned: 0 - 3 on the right would wrap to a huge number.
        EXPECT_GE(taken.lines + 3, texts.size());
        // Only the lines the run reports are printed on the other console; the rest would put the
        // two pictures apart.
        for (std::size_t text = 0; text < taken.lines; ++text) {
            from_text.console.print_line(texts[text]);
        }
        EXPECT_EQ(from_run.screen().cursor_row(), from_text.screen().cursor_row());
        EXPECT_EQ(from_run.screen().cursor_column(), from_text.screen().cursor_column());
        EXPECT_EQ(from_run.screen().scroll_count(), from_text.screen().scroll_count());
        for (int row = 1; row <= Screen::rows; ++row) {
            EXPECT_EQ(row_text(from_run.screen(), row), row_text(from_text.screen(), row))
                << "row " << row;
        }
    }
    Rig mid_row;
    // The "x" leaves the cursor at column 2, where a line might have to move to the next row. The
    // run must then take nothing at all, though the source holds two whole groups of line ends.
    mid_row.console.print_text("x");
    const std::string source(64, '\r');
    const RunTaken taken = mid_row.take_run(source);
    EXPECT_EQ(taken.bytes, 0U);
    EXPECT_EQ(taken.lines, 0U);
}

// The keys a run of lines may skip on redirected input: those before the first Esc or `1`.
TEST(ConsoleRedirected, KeysBeforeAStopAreThoseBeforeEscOrOne)
{
    Rig rig("kk1k");
    // Takes the first k, which leaves "k1k": one key stands before the stop.
    ASSERT_EQ(rig.console.keys().poll(), "k");
    EXPECT_EQ(rig.console.keys().keys_before_stop(), 1U);
    rig.console.keys().skip(1);
    EXPECT_EQ(rig.console.keys().keys_before_stop(), 0U);
    EXPECT_EQ(rig.console.keys().poll(), "1");
    // No stop is left, so the last k counts up to the end of the input.
    EXPECT_EQ(rig.console.keys().keys_before_stop(), 1U);
}

// ---- The item-fit rule on redirected output ----

struct Step {
    // The kind decides which field counts: `value` for text and line, `number_value` for number.
    enum Kind { text, line, number } kind;
    std::string value;
    std::int64_t number_value = 0;
};
Step text(std::string value) { return {Step::text, std::move(value)}; }
Step line(std::string value) { return {Step::line, std::move(value)}; }
Step number(std::int64_t value) { return {Step::number, {}, value}; }

TEST(ConsoleRedirected, ItemFitCountsSinceTheLastLineEnd)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string bytes;
    };
    const std::string x70 = repeat(70, 'x');
    // A break comes before an item when the count is above 0, the item is not empty, and the two
    // together pass 80. With 77 characters out, " 7 " makes 80 and stays; with 78 it makes 81 and
    // breaks. Nothing is broken inside an item: 100 characters go out in one piece, and the count
    // of 100 then breaks whatever follows. The break stands before the number's own leading blank.
    const Case cases[] = {
        {"an item equal to the room stays",
         {text(x70), text(repeat(10, 'y')), text("z")},
         x70 + repeat(10, 'y') + "\r\nz"},
        {"one longer breaks", {text(x70), text(repeat(11, 'y'))}, x70 + "\r\n" + repeat(11, 'y')},
        {"the count passes 80 and breaks the next item",
         {text(repeat(100, 'x')), text("z")},
         repeat(100, 'x') + "\r\nz"},
        {"an empty item never breaks",
         {text(repeat(100, 'x')), text(""), line("")},
         repeat(100, 'x') + "\r\n"},
        {"256 after one character break",
         {text("a"), text(repeat(256, 'z'))},
         "a\r\n" + repeat(256, 'z')},
        {"256 at the start do not",
         {text(repeat(256, 'z')), text("b")},
         repeat(256, 'z') + "\r\nb"},
        {"a line end restarts the count",
         {line(x70), text(repeat(80, 'y'))},
         x70 + "\r\n" + repeat(80, 'y')},
        {"print_line breaks before its text",
         {text(x70), line(repeat(20, 'y'))},
         x70 + "\r\n" + repeat(20, 'y') + "\r\n"},
        {"a number counts its blanks", {text(repeat(77, 'x')), number(7)}, repeat(77, 'x') + " 7 "},
        {"a number one too long breaks",
         {text(repeat(78, 'x')), number(7)},
         repeat(78, 'x') + "\r\n 7 "},
        {"a long number fits as any item",
         {text(repeat(70, 'x')), number(std::int64_t{5} << 30)},
         repeat(70, 'x') + "\r\n 5368709120 "},
        {"items stand side by side",
         {text("Byte "), number(12), text("Su"), number(-3)},
         "Byte  12 Su-3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({}, false);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::text: rig.console.print_text(step.value); break;
            case Step::line: rig.console.print_line(step.value); break;
            case Step::number: rig.console.print_number(step.number_value); break;
            }
        }
        EXPECT_EQ(rig.written(), c.bytes);
    }
}

// ---- Numbers ----

TEST(Console, PrintNumber)
{
    struct Case {
        std::int64_t value;
        std::string text;
    };
    // A number is a blank or a minus sign, the digits, and one blank. Values past 32 bits must
    // keep all their digits. The smallest 64-bit value has no positive counterpart in its type, so
    // printing it by negating it first would overflow.
    const Case cases[] = {
        {0, " 0 "},
        {7, " 7 "},
        {-1, "-1 "},
        {-5, "-5 "},
        {1234, " 1234 "},
        {2147483647, " 2147483647 "},
        {-2147483647 - 1, "-2147483648 "},
        {std::int64_t{1} << 32, " 4294967296 "},
        {std::int64_t{5} << 30, " 5368709120 "},
        {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807 "},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Rig redirected({}, false);
        redirected.console.print_number(c.value);
        EXPECT_EQ(redirected.written(), c.text);

        Rig rig;
        rig.console.clear_screen();
        rig.console.print_number(c.value);
        // The cursor is what proves the last blank was printed: " 7 " is three characters and ends
        // at column 4.
        EXPECT_EQ(rig.screen().cursor_column(), 1 + static_cast<int>(c.text.size()));
        // row_text gives the row without the blanks at its end, so the number's closing blank is
        // cut from the expected text.
        EXPECT_EQ(row_text(rig.screen(), 1), c.text.substr(0, c.text.size() - 1));
    }
}

// ---- Colours ----

TEST(Console, SetColoursFormsTheAttribute)
{
    struct Case {
        std::optional<int> foreground;
        std::optional<int> background;
        std::optional<int> border;
        std::uint8_t attribute;  // from the start colours 7 on 0
    };
    // The low four bits are the foreground modulo 16, the next three the background modulo 8, and
    // the top bit is set from foreground 16 up. So 23 on 0 is 0x80 + 0x07 = 0x87, and 31 on 15 is
    // 0x80 + 0x70 + 0x0F = 0xFF. The border leaves no trace in the attribute, and a value left out
    // keeps the current colour: background 4 alone turns 0x07 into 0x47.
    const Case cases[] = {
        {7, 1, 1, 0x17},
        {0, 0, 0, 0x00},
        {15, 7, 0, 0x7F},
        {15, 8, 0, 0x0F},  // the background counts modulo 8
        {16, 1, 1, 0x90},  // 16 and up blink
        {31, 15, 15, 0xFF},
        {23, 0, 0, 0x87},
        {std::nullopt, 4, std::nullopt, 0x47},
        {2, std::nullopt, std::nullopt, 0x02},
    };
    for (const Case& c : cases) {
        // -99 marks a value left out; no case uses it as a colour.
        SCOPED_TRACE(::testing::Message()
                     << c.foreground.value_or(-99) << "," << c.background.value_or(-99));
        Rig rig;
        EXPECT_EQ(rig.screen().attribute(), 0x07);
        rig.console.set_colours(c.foreground, c.background, c.border);
        EXPECT_EQ(rig.screen().attribute(), c.attribute);
        rig.console.clear_screen();
        rig.console.print_text("a");
        EXPECT_EQ(rig.screen().cell(1, 1), (Cell{'a', c.attribute}));
        // The far corner shows that clearing filled the whole window with the new attribute, not
        // only the cells printed later.
        EXPECT_EQ(rig.screen().cell(25, 80), (Cell{' ', c.attribute}));
    }
}

TEST(Console, SetColoursOutOfRangeFailsAndChangesNothing)
{
    struct Case {
        std::optional<int> foreground;
        std::optional<int> background;
        std::optional<int> border;
    };
    // The foreground may be 0 to 31, the background and the border 0 to 15. The cases step just
    // outside at both ends, one value at a time.
    const Case cases[] = {
        {32, 1, 1},
        {-1, 1, 1},
        {7, 16, 1},
        {7, -1, 1},
        {7, 1, 16},
        {7, 1, -1},
        {3, 2, 16},  // the values in range are not taken either
        {std::nullopt, 99, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.foreground.value_or(-99) << "," << c.background.value_or(-99) << ","
                     << c.border.value_or(-99));
        Rig rig;
        // Starts from 0x17 and not from the initial 0x07, so a failed call that fell back to the
        // start colours would be noticed.
        rig.console.set_colours(7, 1, 1);
        rig.console.clear_screen();
        rig.console.print_text("a");
        EXPECT_EQ(
            failure_of([&] { rig.console.set_colours(c.foreground, c.background, c.border); }),
            failure::illegal_function_call);
        EXPECT_EQ(rig.screen().attribute(), 0x17);
        // Recomputed from the stored colours: a partly taken call would show here.
        rig.console.set_colours(std::nullopt, std::nullopt, std::nullopt);
        // For {3, 2, 16}, colours stored before the border was checked would give 0x23 here.
        EXPECT_EQ(rig.screen().attribute(), 0x17);
        EXPECT_EQ(rig.screen().cell(1, 1), (Cell{'a', 0x17}));
    }
}

TEST(Console, CellsOnTheScreenKeepTheirColours)
{
    Rig rig;
    rig.console.set_colours(7, 1, 1);
    rig.console.clear_screen();
    rig.console.print_text("a");
    // 14 on 4 makes 0x4E for what is printed from now on. Column 3 has had nothing printed on it
    // and keeps the 0x17 that the clearing gave it.
    rig.console.set_colours(14, 4, std::nullopt);
    rig.console.print_text("b");
    EXPECT_EQ(rig.screen().cell(1, 1), (Cell{'a', 0x17}));
    EXPECT_EQ(rig.screen().cell(1, 2), (Cell{'b', 0x4E}));
    EXPECT_EQ(rig.screen().cell(1, 3), (Cell{' ', 0x17}));
}

// ---- input_line on redirected input and output ----

constexpr std::string_view prompt = "Nome? ";
// The first line end closes the refused reply, the second leaves an empty row, and the message
// ends its own line, so the prompt that follows starts at column 1.
const std::string refusal = "\r\n\r\nRicominciare da capo\r\n";

TEST(ConsoleRedirected, InputLine)
{
    struct Case {
        const char* name;
        std::string keys;
        Text result;
        FailureCode failure;  // 0: the result is returned
        std::string bytes;
    };
    const std::string p(prompt);
    // The expected bytes show a reply as it stands after editing, and only once it has ended:
    // "abc" without a carriage return leaves just the prompt. A tab counts from the start of the
    // reply, not from the prompt: after one character it types seven blanks. Some literals are
    // split because a hex escape swallows every hex digit behind it, as "b" after \xfd would be.
    // The one with a zero byte states its length, or it would end there.
    const Case cases[] = {
        {"a plain reply", "abc\r", "abc", 0, p + "abc\r\n"},
        {"blanks around it are dropped", "  abc  \r", "abc", 0, p + "  abc  \r\n"},
        {"blanks inside stay", "a  b\r", "a  b", 0, p + "a  b\r\n"},
        {"quotes keep every blank inside", "\"  a b  \"\r", "  a b  ", 0, p + "\"  a b  \"\r\n"},
        {"blanks around quotes are dropped", "  \"a b\"   \r", "a b", 0, p + "  \"a b\"   \r\n"},
        {"no closing quote takes the rest", "\"a b  \r", "a b  ", 0, p + "\"a b  \r\n"},
        {"a quoted 1 is 1", "\"1\"\r", "1", 0, p + "\"1\"\r\n"},
        {"a quote inside is a character", "a\"b\"\r", "a\"b\"", 0, p + "a\"b\"\r\n"},
        {"a comma inside quotes", "\"a,b\"\r", "a,b", 0, p + "\"a,b\"\r\n"},
        {"an empty reply", "\r", "", 0, p + "\r\n"},
        {"blanks only", "   \r", "", 0, p + "   \r\n"},
        {"empty quotes", "\"\"\r", "", 0, p + "\"\"\r\n"},
        {"byte 10 is ignored", "ab\ncd\r", "abcd", 0, p + "abcd\r\n"},
        {"byte 0 is ignored", std::string("ab\0cd\r", 6), "abcd", 0, p + "abcd\r\n"},
        {"byte 253 is ignored",
         "a\xfd"
         "b\r",
         "ab", 0, p + "ab\r\n"},
        {"byte 127 is a character", "a\x7f\r", "a\x7f", 0, p + "a\x7f\r\n"},
        {"backspace", "abc\b\r", "ab", 0, p + "ab\r\n"},
        {"backspace, then typing", "abc\b\bX\r", "aX", 0, p + "aX\r\n"},
        {"backspace on an empty reply", "\b\bab\r", "ab", 0, p + "ab\r\n"},
        {"tab types blanks", "a\tb\r", "a       b", 0, p + "a       b\r\n"},
        {"Esc erases the reply", "abc\x1bxy\r", "xy", 0, p + "xy\r\n"},
        {"a comma is refused", "a,b\rok\r", "ok", 0, p + "a,b" + refusal + p + "ok\r\n"},
        {"text after a closing quote is refused", "\"a\" b\rok\r", "ok", 0,
         p + "\"a\" b" + refusal + p + "ok\r\n"},
        {"a comma after a closing quote", "\"a\",\r\r", "", 0, p + "\"a\"," + refusal + p + "\r\n"},
        {"refused twice", "a,\r,b\rok\r", "ok", 0,
         p + "a," + refusal + p + ",b" + refusal + p + "ok\r\n"},
        {"input ends inside a reply", "abc", "", failure::input_past_end, p},
        {"input ends before a key", "", "", failure::input_past_end, p},
        {"line feeds do not end a reply", "ab\ncd\n", "", failure::input_past_end, p},
        {"input ends after a refusal", "a,b\rzz", "", failure::input_past_end,
         p + "a,b" + refusal + p},
        {"byte 3 breaks",
         "ab\x03"
         "cd\r",
         "", failure::break_key, p},
        {"255 characters are taken, the 256th is not", repeat(256, 'a') + "\r", repeat(255, 'a'), 0,
         p + repeat(255, 'a') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.keys, false);
        // Stays empty when input_line throws, since the assignment is then never reached; the
        // failing cases expect that.
        Text result;
        EXPECT_EQ(failure_of([&] { result = rig.console.input_line(prompt); }).value_or(0),
                  c.failure);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rig.written(), c.bytes);
    }
}

TEST(ConsoleRedirected, RefusedCharacterRingsTheBell)
{
    Rig rig(repeat(256, 'a') + "\r", false);
    (void)rig.console.input_line(prompt);
    // The 256th character is refused and rings once, and the carriage return after it is still
    // taken. The screen model counts the bell although the output is a file.
    EXPECT_EQ(rig.screen().bell_count(), 1U);
}

// The prompt is no item: it never breaks, and the line end after the reply restarts the count.
TEST(ConsoleRedirected, InputLineAndTheOutputCount)
{
    // 78 characters and the six of the prompt make 84 with no break between them. After the 70 of
    // the reply the line end sets the count to 0, so 80 more fit exactly.
    Rig rig(repeat(70, 'r') + "\r", false);
    rig.console.print_text(repeat(78, 'x'));
    (void)rig.console.input_line(prompt);
    rig.console.print_text(repeat(80, 'y'));
    EXPECT_EQ(rig.written(),
              repeat(78, 'x') + std::string(prompt) + repeat(70, 'r') + "\r\n" + repeat(80, 'y'));
}

TEST(ConsoleRedirected, PollKeyTakesOneByteAtATime)
{
    // The length is given because of the zero byte inside.
    const std::string keys("a\x1b\x03\0\r\xff", 6);
    Rig rig(keys, false);
    // Byte 3 is an ordinary key here, while in a reply it breaks. Byte 0 comes as a key of one
    // byte, which is different from no key.
    for (char key : keys) EXPECT_EQ(rig.console.keys().poll(), Text(1, key));
    // On redirected input the end is no empty poll: there will be no more keys, so the poll
    // throws.
    EXPECT_THROW((void)rig.console.keys().poll(), EndNow);
    EXPECT_EQ(rig.written(), "");
}

TEST(ConsoleRedirected, PollKeyTakesWhatTheReplyLeft)
{
    Rig rig("x\rAB", false);
    // The reply ends at its carriage return. Bytes read ahead of that point must still reach the
    // key steps, in order.
    EXPECT_EQ(rig.console.input_line(prompt), "x");
    EXPECT_EQ(rig.console.keys().poll(), "A");
    EXPECT_EQ(rig.console.keys().poll(), "B");
    EXPECT_THROW((void)rig.console.keys().poll(), EndNow);
}

// ---- input_line on the screen ----

TEST(ConsoleScreen, InputLinePlacesTheReply)
{
    struct Case {
        const char* name;
        std::string before;  // printed from row 1, column 1
        std::string prompt;
        std::string keys;
        // An empty string at the end of the list is a check too: that row must have stayed blank.
        std::vector<std::string> rows;  // rows 1 on
        int end_row;
        int end_column;
    };
    // The prompt is written character by character and wraps where an item would move: after ten
    // characters, 70 of its 75 stay on row 1 and five go to row 2. A reply wraps the same way, 78
    // characters behind "? " and the other 22 below. Filling column 80 moves nothing yet, so the
    // line end after "ab" goes to row 2 and leaves no blank row. Cells that Esc did not blank
    // would show as "? xycdef".
    const Case cases[] = {
        {"a prompt ending at column 80 puts the reply on the next row",
         "",
         repeat(80, 'p'),
         "abc\r",
         {repeat(80, 'p'), "abc", ""},
         3,
         1},
        {"a reply ending at column 80 leaves no empty row",
         "",
         repeat(78, 'p'),
         "ab\r",
         {repeat(78, 'p') + "ab", "", ""},
         2,
         1},
        {"a long prompt wraps instead of moving",
         repeat(10, 'x'),
         repeat(75, 'p'),
         "abc\r",
         {repeat(10, 'x') + repeat(70, 'p'), "pppppabc", ""},
         3,
         1},
        {"a long reply wraps",
         "",
         "? ",
         repeat(100, 'r') + "\r",
         {"? " + repeat(78, 'r'), repeat(22, 'r'), ""},
         3,
         1},
        {"an edited reply shows as edited", "", "? ", "abcdef\b\b\bX\r", {"? abcX", ""}, 2, 1},
        {"Esc blanks the erased cells", "", "? ", "abcdef\x1bxy\r", {"? xy", ""}, 2, 1},
        {"a refusal leaves one empty row",
         "",
         "? ",
         "a,b\r\"x\"\r",
         {"? a,b", "", "Ricominciare da capo", "? \"x\"", ""},
         5,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.keys);
        rig.console.clear_screen();
        rig.console.print_text(c.before);
        (void)rig.console.input_line(c.prompt);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(row_text(rig.screen(), static_cast<int>(i) + 1), c.rows[i])
                << "row " << i + 1;
        }
        EXPECT_EQ(rig.screen().cursor_row(), c.end_row);
        EXPECT_EQ(rig.screen().cursor_column(), c.end_column);
    }
}

// A reply typed at the window's last row must scroll it exactly as the same characters
// printed there would.
TEST(ConsoleScreen, ReplyScrollsLikePrintedText)
{
    // With the two characters of the prompt, 77 stops one short of the row's end, 78 fills it and
    // 79 wraps by one. 158 fills two rows, 2 + 158 = 160, and 255 is the longest reply taken.
    for (const std::size_t length : {77U, 78U, 79U, 100U, 158U, 255U}) {
        SCOPED_TRACE(length);
        const std::string reply = repeat(length, 'r');
        Rig rig(reply + "\r");
        // A bare Screen serves as the reference and is given the same characters one by one, with
        // no reply editing in between.
        Screen want;
        rig.console.set_colours(7, 1, 1);
        rig.console.clear_screen();
        // The attribute of 7 on 1, set directly. It has to match because the cells are compared
        // with their colours, the blank ones that scroll in included.
        want.set_attribute(0x17);
        want.clear();
        // From row 1, 23 lines leave the cursor at the start of row 24. Prompt and reply thus have
        // two rows before the window must scroll; 2 + 255 = 257 characters need four.
        for (int line = 1; line <= 23; ++line) {
            rig.console.print_line("line " + std::to_string(line));
            want.write_glyphs("line " + std::to_string(line));
            want.line_end();
        }
        EXPECT_EQ(rig.console.input_line("? "), reply);
        for (char ch : "? " + reply) want.print_char(static_cast<std::uint8_t>(ch));
        want.line_end();

        const Screen& got = rig.screen();
        EXPECT_EQ(got.cursor_row(), want.cursor_row());
        EXPECT_EQ(got.cursor_column(), want.cursor_column());
        for (int row = 1; row <= Screen::rows; ++row) {
            for (int column = 1; column <= Screen::columns; ++column) {
                // Stops at the first wrong cell, since one scroll too many could otherwise report
                // nearly every cell of the window.
                ASSERT_EQ(got.cell(row, column), want.cell(row, column)) << row << "," << column;
            }
        }
    }
}

// ---- The wait for a silent source ----

// A terminal whose first look for keys finds those typed before, and whose waits hand out
// keys in the rounds of a script; once the script is done, the source can be read.
class ScriptedKeyboard final : public Display {
public:
    ScriptedKeyboard(std::vector<Key> before, std::vector<std::vector<Key>> rounds)
        : before_(std::move(before)), rounds_(std::move(rounds))
    {}
    void show(const Screen&, bool) override {}
    void collect_keys(std::deque<Key>& queue) override
    {
        // The keys are handed out once and then forgotten, so a later look finds nothing new and
        // no key is delivered twice.
        queue.insert(queue.end(), before_.begin(), before_.end());
        before_.clear();
    }
    bool wait_for_keys(std::deque<Key>&) override { return false; }
    bool wait_for_key_or_source(int, std::deque<Key>& queue) override
    {
        // The wait that finds the source ready is counted too: two rounds and no leave key make
        // three waits.
        ++waits;
        // True means that the source can be read. A round returns false, and the caller has to
        // look in the queue to learn what was typed.
        if (next_ == rounds_.size()) return true;
        const std::vector<Key>& keys = rounds_[next_++];
        queue.insert(queue.end(), keys.begin(), keys.end());
        return false;
    }
    void hand_over(const Screen&) override {}
    void take_back(Screen&) override {}

    std::size_t waits = 0;

private:
    std::vector<Key> before_;
    std::vector<std::vector<Key>> rounds_;
    std::size_t next_ = 0;
};

TEST(ConsoleScreen, WaitForASilentSourceLeavesOnlyForTheLeaveKey)
{
    const Key esc = character_key(27);
    const Key x = character_key('x');
    const Key one = character_key('1');
    const Key f1 = extended_key(scan::f1);
    struct Case {
        const char* name;
        std::vector<Key> before;  // typed ahead; the first is taken by a key step before the wait
        std::vector<std::vector<Key>> rounds;
        bool leaves;
        std::size_t waits;
        std::string polled_after;  // what the key steps then take, one byte per key
    };
    // The leave key is Esc. It is taken out of the queue while the keys around it stay: {x}, then
    // {esc, one} leaves "x1". An Esc already in the queue ends the wait before the display is
    // asked, hence 0 waits and a round that goes unused. F1 comes out as two bytes, a zero and
    // ';', so its text needs an explicit length.
    const Case cases[] = {
        {"no key", {}, {}, false, 1, ""},
        {"other keys stay, in order", {}, {{x}, {one, x}}, false, 3, "x1x"},
        {"Esc typed meanwhile", {}, {{x}, {esc, one}}, true, 2, "x1"},
        {"Esc still waiting for its key step", {x, one, esc}, {{x}}, true, 0, "1"},
        {"another extended key", {}, {{f1}}, false, 2, std::string("\0;", 2)},
    };
    for (const Case& c : cases) {
        ScriptedKeyboard keyboard(c.before, c.rounds);
        TempFile output;
        // The keyboard and the output file are declared first, so both outlive the console that
        // uses them.
        Console console(ConsoleStreams{true, true, 0, output.fd()}, &keyboard);
        // This poll fetches all the keys typed ahead and takes the first, so the others are
        // already queued in the console when the wait begins.
        if (!c.before.empty()) (void)console.keys().poll();
        // The scripted keyboard ignores the descriptor, so -1 will do as the source.
        EXPECT_EQ(console.keys().wait_for_source(-1), c.leaves) << c.name;
        EXPECT_EQ(keyboard.waits, c.waits) << c.name;
        std::string polled;
        // A key of size 0 means that none is waiting. With a terminal for input that is no end, so
        // the loop can stop on it without an exception.
        for (PolledKey key = console.keys().poll(); key.size != 0; key = console.keys().poll())
            polled.append(key.bytes.data(), key.size);
        EXPECT_EQ(polled, c.polled_after) << c.name;
    }
}

}  // namespace
}  // namespace stratto::test
