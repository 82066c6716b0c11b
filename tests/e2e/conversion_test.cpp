// SPDX-License-Identifier: MIT
// The program run as a script runs it: answers and polled keys on standard input, every
// byte of standard output and of STRATTO.TXT compared with what a user must get.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

// The dialogue up to the conversion, for source a.txt: name, mode and page-size answers.
std::string dialogue(const std::string& mode, int length, const std::string& page = "")
{
    // Pairs with answers(): both must be given the same mode and page. A reply ends with "\r" on
    // input and is echoed with "\r\n".
    return start + name_prompt + "a.txt\r\n" + mode_prompt + mode + "\r\n" +
           converting("a.txt", static_cast<std::uint64_t>(length)) + page_prompt + page + "\r\n";
}

// The keys follow the third reply directly: answers("", "xx") is "a.txt\r\r\rxx", where the two x
// are left for the polls during the conversion.
std::string answers(const std::string& mode, const std::string& keys, const std::string& page = "")
{
    return "a.txt\r" + mode + "\r" + page + "\r" + keys;
}

// The longest line that stays whole: one more character goes to a new line.
const std::string x79(79, 'x');

// One source file with the keys pressed and the result expected. `finished` and `missing` are
// independent: a source whose text never reaches a key poll shows both messages, although the file
// exists and the status is 0. In the table these are the rows with empty `keys`.
struct ConversionCase : NamedCase {
    std::string source;
    std::string mode;  // the mode answer: "1" reads only
    // The number of keys matters as much as their values: "one\rtwo\rthree\r" with a single "k"
    // gets past the first line, then finds no input at the second and stops there.
    std::string keys;  // one byte per flushed line
    std::string lines_shown;
    bool finished;  // "Fine Conversione !" shown
    bool missing;   // the missing-file message shown
    // Not compared when the mode is "1", since the old content must then remain.
    std::string text_file;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ShowsAndWritesExactly)
{
    const ConversionCase& c = GetParam();
    TempDirectory directory;
    directory.write("a.txt", c.source);
    // Older content tells the two modes apart: a converting run must replace it entirely, a
    // reading run must leave it as it is.
    directory.write("STRATTO.TXT", "old content");

    const auto run = run_program(directory.path(), answers(c.mode, c.keys));

    // The length announced is the size of the source in bytes, counting those that are dropped
    // later: 12 for the row that shows "abcdef".
    std::string expected = dialogue(c.mode, static_cast<int>(c.source.size())) + c.lines_shown;
    if (c.finished) expected += the_end;
    if (c.missing) expected += missing("a.txt");
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(directory.read("STRATTO.TXT"), c.mode == "1" ? "old content" : c.text_file);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Conversion,
    ::testing::Values(ConversionCase{"CrLfLines", "hello\r\nworld\r\n", "", "xx",
                                     "hello\r\nworld\r\n", true, false, "hello\r\nworld\r\n"},
                      // The end-of-input line is a line shown: no missing-file message after it.
                      ConversionCase{"LineFeedsGiveNoBreaks", "ab\ncd\n", "", "", "abcd\r\n", true,
                                     false, "abcd\r\n"},
                      ConversionCase{"EmptyFile", "", "", "", "", true, true, ""},
                      ConversionCase{"SeventyNineFlushedInTheLastPass", x79, "", "k", x79 + "\r\n",
                                     true, false, x79 + "\r\n"},
                      ConversionCase{"EightiethStartsANewLine", x79 + "y", "", "k",
                                     x79 + "\r\ny\r\n", true, false, x79 + "\r\ny\r\n"},
                      ConversionCase{"FullLineAndCrIsOneFlush", x79 + "\r\n", "", "k", x79 + "\r\n",
                                     true, false, x79 + "\r\n"},
                      ConversionCase{"TwoCrsGiveAnEmptyLine", "a\r\rb", "", "kk", "a\r\n\r\nb\r\n",
                                     true, false, "a\r\n\r\nb\r\n"},
                      ConversionCase{"UnprintableBytesDropped",
                                     std::string("a\tb\0c\x1a"
                                                 "d\x7f"
                                                 "e\x80\xff"
                                                 "f",
                                                 12),
                                     "", "", "abcdef\r\n", true, false, "abcdef\r\n"},
                      ConversionCase{"NothingKeptIsCalledMissing", "\t\x01\n", "", "", "", true,
                                     true, ""},
                      ConversionCase{"ReadOnlyLeavesTheTextFile", "one\r\ntwo\r\n", "1", "kk",
                                     "one\r\ntwo\r\n", true, false, ""},
                      ConversionCase{"EscStopsAtTheLineItReaches", "one\rtwo\rthree\r", "",
                                     "k\x1bk", "one\r\ntwo\r\n", false, false, "one\r\ntwo\r\n"},
                      ConversionCase{"CtrlCDoesNotBreakTheLoop", "one\rtwo\r", "", "\x03\x03",
                                     "one\r\ntwo\r\n", true, false, "one\r\ntwo\r\n"}),
    CaseName());

// Keys that run out at a key step end the run at once, with nothing more shown. The copy is
// whole, and the run a success, only when what is left of the source gives no line more.
struct KeysRunOutCase : NamedCase {
    std::string typed;  // the file's name, typed as the dialogue takes it
    std::string source;
    std::string keys;    // one byte per flushed line
    std::string lines;   // shown, and in STRATTO.TXT
    std::string errors;  // the status is 1 whenever there is a line
    bool line_feeds;     // -l: a LF ends a line too
};

class KeysRunOut : public ::testing::TestWithParam<KeysRunOutCase> {};

TEST_P(KeysRunOut, EndTheRunAndSayWhenTheCopyIsShort)
{
    const KeysRunOutCase& c = GetParam();
    TempDirectory directory;
    std::filesystem::create_directory(directory.path() / "sub");
    directory.write("sub/a.txt", c.source);
    const std::string input = c.typed + "\r\r\r" + c.keys;
    const auto run = c.line_feeds ? run_program_with_arguments(directory.path(), {"-l"}, input)
                                  : run_program(directory.path(), input);
    EXPECT_EQ(run.output, start + name_prompt + c.typed + "\r\n" + mode_prompt + "\r\n" +
                              converting(c.typed, c.source.size()) + page_prompt + "\r\n" +
                              c.lines);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exit_status, c.errors.empty() ? 0 : 1);
    EXPECT_EQ(directory.read("STRATTO.TXT"), c.lines);
}

const std::string short_copy = "stratto: standard input: ended before the end of sub/a.txt\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysRunOut,
    ::testing::Values(KeysRunOutCase{"AtALineInTheMiddle", "sub\\a.txt", "one\rtwo\rthree\r", "k",
                                     "one\r\ntwo\r\n", short_copy, false},
                      KeysRunOutCase{"AtTheFirstLine", "sub\\a.txt", "one\rtwo\r", "", "one\r\n",
                                     short_copy, false},
                      KeysRunOutCase{"BeforeAnEmptyLine", "sub\\a.txt", "one\r\r", "", "one\r\n",
                                     short_copy, false},
                      // The 80th character would start a line of its own.
                      KeysRunOutCase{"AtAFullLineWithOneMore", "sub\\a.txt", x79 + "y", "",
                                     x79 + "\r\n", short_copy, false},
                      // Nothing is left to show: the copy is whole.
                      KeysRunOutCase{"AtTheLastLine", "sub\\a.txt", "one\rtwo\r", "k",
                                     "one\r\ntwo\r\n", "", false},
                      KeysRunOutCase{"AtTheLastLineEndedByCrLf", "sub\\a.txt", "one\r\ntwo\r\n",
                                     "k", "one\r\ntwo\r\n", "", false},
                      KeysRunOutCase{"BeforeDroppedBytesOnly", "sub\\a.txt", "one\r\t\x01\n", "",
                                     "one\r\n", "", false},
                      KeysRunOutCase{"InTheLastPass", "sub\\a.txt", x79, "", x79 + "\r\n", "",
                                     false},
                      KeysRunOutCase{"AtTheLastLineEndedByCrLfWithLineFeeds", "sub\\a.txt",
                                     "one\r\ntwo\r\n", "k", "one\r\ntwo\r\n", "", true},
                      KeysRunOutCase{"AtALineFeedInTheMiddle", "sub\\a.txt", "one\ntwo\nthree\n",
                                     "k", "one\r\ntwo\r\n", short_copy, true}),
    CaseName());

// A name that names no file reads as an empty source and creates nothing: the dialogue of an
// empty file, then the line that says what was missing, and status 1. STRATTO.TXT is left as
// it was, there or not.
struct MissingSourceCase : NamedCase {
    std::string typed;
    std::string mode_answer;
    std::string opened;                    // the Linux path, as standard error names it
    std::optional<std::string> text_file;  // STRATTO.TXT before the run, and after it
};

class MissingSource : public ::testing::TestWithParam<MissingSourceCase> {};

TEST_P(MissingSource, ReadsAsAnEmptyOneAndCreatesNothing)
{
    const MissingSourceCase& c = GetParam();
    TempDirectory directory;
    std::filesystem::create_directory(directory.path() / "sub");
    std::filesystem::create_symlink("nowhere", directory.path() / "dangling");
    if (c.text_file) directory.write("STRATTO.TXT", *c.text_file);
    const auto run = run_program(directory.path(), c.typed + "\r" + c.mode_answer + "\r\r");
    EXPECT_EQ(run.output, start + name_prompt + c.typed + "\r\n" + mode_prompt + c.mode_answer +
                              "\r\n" + converting(c.typed, 0) + page_prompt + "\r\n" + the_end +
                              missing(c.typed));
    EXPECT_EQ(run.errors, "stratto: " + c.opened + ": No such file or directory\n");
    EXPECT_EQ(run.exit_status, 1);
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
        entries.insert(entry.path().filename().string());
    std::set<std::string> expected{"sub", "dangling"};
    if (c.text_file) expected.insert("STRATTO.TXT");
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path() / "sub"));
    if (c.text_file) {
        EXPECT_EQ(directory.read("STRATTO.TXT"), *c.text_file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, MissingSource,
    ::testing::Values(MissingSourceCase{"Plain", "manca.txt", "", "manca.txt", std::nullopt},
                      MissingSourceCase{"KeepsAnEarlierTextFile", "manca.txt", "", "manca.txt",
                                        "earlier\r\nrun\r\n"},
                      MissingSourceCase{"ReadOnly", "manca.txt", "1", "manca.txt", std::nullopt},
                      MissingSourceCase{"InADirectory", "sub\\manca.txt", "", "sub/manca.txt",
                                        std::nullopt},
                      MissingSourceCase{"DanglingLink", "dangling", "1", "dangling", "x"},
                      // UTF-8 typed as bytes: each byte a code page 437 letter, so the name
                      // opened is the UTF-8 of those letters, said as it is.
                      MissingSourceCase{"Utf8Bytes", "r\xc3\xa9sum\xc3\xa9.txt", "1",
                                        "r\u251c\u2310sum\u251c\u2310.txt", std::nullopt}),
    CaseName());

TEST(Dialogue, ModeAnswerOneWithBlanksReadsOnly)
{
    TempDirectory directory;
    directory.write("a.txt", "z\r");
    // The reply is echoed with its blanks but compared without them. The final "k" is for the
    // single line "z".
    const auto run = run_program(directory.path(), "a.txt\r  1 \r\rk");
    EXPECT_EQ(run.output, start + name_prompt + "a.txt\r\n" + mode_prompt + "  1 \r\n" +
                              converting("a.txt", 2) + page_prompt + "\r\n" + "z\r\n" + the_end);
    EXPECT_FALSE(directory.exists("STRATTO.TXT"));
}

TEST(Dialogue, InputEndingInsideAReplyEndsThroughTheTrap)
{
    TempDirectory directory;
    const auto run = run_program(directory.path(), "a.txt");
    // The cut reply is not written; failure 62 is trapped and the empty name is reported.
    EXPECT_EQ(run.output, start + name_prompt + missing(""));
    EXPECT_EQ(run.exit_status, 1);
    // The screen reports just an empty name, so standard error carries the real cause.
    EXPECT_EQ(run.errors, "stratto: standard input: ended before an answer\n");
    EXPECT_FALSE(directory.exists("a.txt"));
}

// The mode prompt takes 55 characters, "File " 5 and the name 8. The 14 of " Inesistente !" would
// bring the line to 82, so that piece moves down whole, with its leading blank.
TEST(Dialogue, InputEndingAtTheModePromptCountsThePromptForTheMessage)
{
    TempDirectory directory;
    const auto run = run_program(directory.path(), "data.bin\r");
    // 55 + 5 + 8 = 68 characters stand on the line: " Inesistente !" no longer fits.
    EXPECT_EQ(run.output, start + name_prompt + "data.bin\r\n" + mode_prompt +
                              "File data.bin\r\n Inesistente !\r\n");
    EXPECT_FALSE(directory.exists("data.bin"));
    // The input ended before a mode was given, so the text file was not created yet.
    EXPECT_FALSE(directory.exists("STRATTO.TXT"));
    EXPECT_EQ(run.errors, "stratto: data.bin: No such file or directory\n");
    EXPECT_EQ(run.exit_status, 1);
}

TEST(Dialogue, LineFeedsDoNotEndAReply)
{
    TempDirectory directory;
    // Without a "\r" the whole input is one unfinished reply, and the result is that of a reply
    // cut short.
    const auto run = run_program(directory.path(), "a.txt\n\n\n");
    EXPECT_EQ(run.output, start + name_prompt + missing(""));
}

TEST(Dialogue, ReplyWithACommaIsAskedAgain)
{
    TempDirectory directory;
    directory.write("a.txt", "");
    // The first reply is refused whole and the name asked for again. The second is echoed with its
    // quotes, but the banner and the last message show the name without them.
    const auto run = run_program(directory.path(), "a,b\r\"a.txt\"\r\r\r");
    EXPECT_EQ(run.output, start + name_prompt + "a,b\r\n\r\nRicominciare da capo\r\n" +
                              name_prompt + "\"a.txt\"\r\n" + mode_prompt + "\r\n" +
                              converting("a.txt", 0) + page_prompt + "\r\n" + the_end +
                              missing("a.txt"));
}

TEST(Dialogue, EmptyNameRunsTheDirectoryListingAndAsksAgain)
{
    TempDirectory directory;
    // The script prints its first two arguments only, so "/C dir /p" in the output means that "dir
    // /p" arrives as a single argument.
    directory.write("listing", "#!/bin/sh\necho \"listing $1 $2\"\n");
    // The file needs execute permission to be started as the interpreter.
    std::filesystem::permissions(directory.path() / "listing", std::filesystem::perms::owner_all);
    directory.write("a.txt", "");
    // A reply of blanks counts as empty. The script's line ends in a plain "\n" because the script
    // writes it itself, and it has to appear after the echoed reply, so the program's own text
    // must be out before the script starts.
    const auto run = run_program(directory.path(), "  \ra.txt\r\r\r",
                                 {{"COMSPEC", (directory.path() / "listing").string()}});
    EXPECT_EQ(run.output, start + name_prompt + "  \r\n" + "listing /C dir /p\n" + intro +
                              name_prompt + "a.txt\r\n" + mode_prompt + "\r\n" +
                              converting("a.txt", 0) + page_prompt + "\r\n" + the_end +
                              missing("a.txt"));
}

// Names that would clear the screen, retitle the window and switch to the alternate screen.
TEST(Dialogue, TheDirectoryListingShowsControlCharactersInNamesAsQuestionMarks)
{
    TempDirectory directory;
    directory.write("a\x1b[2J\x1b]0;x\x07", "");
    directory.write("b\x1b[?1049h", "");
    const auto run = run_program(directory.path(), "\r", {{"COMSPEC", ""}});
    // Each control byte becomes one question mark and the rest of the name stays: ESC, "[2J", ESC,
    // "]0;x", BEL gives "?[2J?]0;x?". The names are searched for singly, so their order in the
    // listing does not matter.
    EXPECT_NE(run.output.find(" a?[2J?]0;x?\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" b?[?1049h\n"), std::string::npos) << run.output;
    // Checked over the entire output, not just the two names.
    EXPECT_EQ(run.output.find_first_of("\x1b\x07"), std::string::npos) << run.output;
}

TEST(Dialogue, MissingInterpreterEndsWithTheEmptyName)
{
    TempDirectory directory;
    const auto run = run_program(directory.path(), "\r", {{"COMSPEC", "/nonexistent/interpreter"}});
    // Unlike a listing that ran, a failed start does not bring the name prompt back: the run ends
    // there with the empty name.
    EXPECT_EQ(run.output, start + name_prompt + "\r\n" + missing(""));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors,
              "stratto: /nonexistent/interpreter: cannot be started: No such file or directory\n");
}

TEST(Dialogue, LongNameBreaksTheBannerBeforeTheLength)
{
    TempDirectory directory;
    // Forty characters put the break between two pieces of the banner: 71 + 3 = 74 still fits, 74
    // + 16 = 90 does not. The closing message takes 5 + 40 + 14 = 59 and stays on one line.
    const std::string name(40, 'n');
    directory.write(name, "");
    const auto run = run_program(directory.path(), name + "\r1\r\r");
    // 27 + 40 + 4 = 71 characters; " 0 " still fits, " byte In Corso !" does not.
    const std::string banner_lines =
        "Attendere ! Conversione di " + name + " di  0 \r\n byte In Corso !\r\n";
    EXPECT_EQ(run.output, start + name_prompt + name + "\r\n" + mode_prompt + "1\r\n" +
                              banner_lines + page_prompt + "\r\n" + the_end + "File " + name +
                              " Inesistente !\r\n");
}

TEST(Dialogue, SourceThatIsTheTextFileEndsTheRunUntouched)
{
    TempDirectory directory;
    directory.write("STRATTO.TXT", "keep\r\n");
    const auto run = run_program(directory.path(), "STRATTO.TXT\r\r");
    EXPECT_EQ(run.output, start + name_prompt + "STRATTO.TXT\r\n" + mode_prompt + "\r\n" +
                              missing("STRATTO.TXT"));
    EXPECT_EQ(directory.read("STRATTO.TXT"), "keep\r\n");
}

TEST(Dialogue, DirectoryAsSourceEndsWithTheMissingFileMessage)
{
    TempDirectory directory;
    std::filesystem::create_directory(directory.path() / "sub");
    // One reply is enough: a directory ends the run before the mode prompt, whereas a name that
    // does not exist goes on as an empty source.
    const auto run = run_program(directory.path(), "sub\r");
    EXPECT_EQ(run.output, start + name_prompt + "sub\r\n" + missing("sub"));
}

}  // namespace
}  // namespace stratto::test
