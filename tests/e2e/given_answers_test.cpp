// SPDX-License-Identifier: MIT
// The command line answering the dialogue: every answer given there shows and acts as the same
// answer typed, byte for byte; and the names of Linux files, which the dialogue refuses, taken
// from there as they stand, redirected and on a terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "text/cp437.h"

namespace stratto::test {
namespace {

using namespace dialogue;
using namespace std::chrono_literals;

// Seven lines, the last one cut at 79 characters, and one at the end of input.
const std::string source = "one\rtwo\r\nthree\rfour\rfive\rsix\r" + std::string(90, 'x');
// Return for every key step and every stop: nothing ends the run before its end.
const std::string keys(40, '\r');
// 10^39, past single precision's range.
const std::string ten_to_39 = "1" + std::string(39, '0');

// What a run leaves: its standard output, status and every file of its directory.
struct Outcome {
    ProgramRun run;
    std::map<std::string, std::string> files;
};

Outcome run_in_fresh_directory(const std::vector<std::string>& arguments, const std::string& input)
{
    TempDirectory directory;
    directory.write("a.txt", source);
    directory.write("citt\u00e0.txt", "una piazza\r");
    directory.write("-dash.txt", "dash\r");
    directory.write("STRATTO.TXT", "old\r\n");
    Outcome outcome;
    outcome.run = run_program_with_arguments(directory.path(), arguments, input);
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        const std::string name = entry.path().filename().string();
        outcome.files[name] = directory.read(name);
    }
    return outcome;
}

struct SameAnswersCase : NamedCase {
    std::vector<std::string> arguments;
    std::string rest;   // standard input of the run with the arguments
    std::string typed;  // standard input of the run that types every answer
};

class SameAsTyped : public ::testing::TestWithParam<SameAnswersCase> {};

TEST_P(SameAsTyped, StandardOutputTextFileAndStatus)
{
    const SameAnswersCase& c = GetParam();
    const Outcome given = run_in_fresh_directory(c.arguments, c.rest);
    const Outcome typed = run_in_fresh_directory({}, c.typed);
    EXPECT_EQ(given.run.output, typed.run.output);
    EXPECT_EQ(given.run.exit_status, typed.run.exit_status);
    EXPECT_EQ(given.run.signal, typed.run.signal);
    EXPECT_EQ(given.files, typed.files);
    // Not a pair of runs that failed alike to start.
    EXPECT_EQ(typed.run.output.rfind(start + name_prompt, 0), 0U) << typed.run.output;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, SameAsTyped,
    ::testing::Values(
        SameAnswersCase{"File", {"a.txt"}, "\r\r" + keys, "a.txt\r\r\r" + keys},
        SameAnswersCase{"ReadOnly", {"-r", "a.txt"}, "\r" + keys, "a.txt\r1\r\r" + keys},
        SameAnswersCase{
            "ReadOnlyLong", {"--read-only", "a.txt"}, "\r" + keys, "a.txt\r1\r\r" + keys},
        SameAnswersCase{"ReadOnlyAfterFile", {"a.txt", "-r"}, "\r" + keys, "a.txt\r1\r\r" + keys},
        SameAnswersCase{"PageSize", {"-p", "3", "a.txt"}, "\r" + keys, "a.txt\r\r3\r" + keys},
        SameAnswersCase{"PageSizeAttached", {"-p3", "a.txt"}, "\r" + keys, "a.txt\r\r3\r" + keys},
        SameAnswersCase{
            "PageSizeLong", {"--page-size", "2", "a.txt"}, "\r" + keys, "a.txt\r\r2\r" + keys},
        SameAnswersCase{
            "PageSizeLongEquals", {"--page-size=2", "a.txt"}, "\r" + keys, "a.txt\r\r2\r" + keys},
        SameAnswersCase{"Bundled", {"-rp", "1", "a.txt"}, keys, "a.txt\r1\r1\r" + keys},
        SameAnswersCase{"BundledAttached", {"-rp1", "a.txt"}, keys, "a.txt\r1\r1\r" + keys},
        SameAnswersCase{"NoStops", {"-p", "0", "a.txt"}, "\r" + keys, "a.txt\r\r0\r" + keys},
        // Too large for single precision: the run ends through the trap, as typed.
        SameAnswersCase{"TooLarge",
                        {"-r", "-p", ten_to_39, "a.txt"},
                        keys,
                        "a.txt\r1\r" + ten_to_39 + "\r" + keys},
        SameAnswersCase{
            "LeadingZeros", {"-p", "007", "a.txt"}, "\r" + keys, "a.txt\r\r007\r" + keys},
        SameAnswersCase{"OnlyReadOnly", {"-r"}, "a.txt\r\r" + keys, "a.txt\r1\r\r" + keys},
        SameAnswersCase{"OnlyPageSize", {"-p", "2"}, "a.txt\r1\r" + keys, "a.txt\r1\r2\r" + keys},
        SameAnswersCase{"Everything", {"-r", "-p", "0", "a.txt"}, keys, "a.txt\r1\r0\r" + keys},
        SameAnswersCase{
            "DoubleDash", {"-r", "--", "-dash.txt"}, "\r" + keys, "-dash.txt\r1\r\r" + keys},
        SameAnswersCase{
            "Accented", {"-r", "citt\u00e0.txt"}, "\r" + keys, "citt\x85.txt\r1\r\r" + keys},
        SameAnswersCase{"Missing", {"missing.txt"}, "\r\r" + keys, "missing.txt\r\r\r" + keys},
        SameAnswersCase{
            "TheTextFileItself", {"STRATTO.TXT"}, "\r" + keys, "STRATTO.TXT\r\r" + keys},
        // Keys still act: 1 stops the output (Return goes on), Esc ends the run.
        SameAnswersCase{"KeysDuringTheConversion",
                        {"-p", "0", "a.txt"},
                        "\rx1\rx\x1b",
                        "a.txt\r\r0\rx1\rx\x1b"},
        SameAnswersCase{"KeysEndFirst", {"-r", "-p", "0", "a.txt"}, "xx", "a.txt\r1\r0\rxx"}),
    CaseName());

// On a terminal: the picture the run leaves, and what it wrote to a redirected standard output.
struct TerminalRun {
    std::vector<TermCell> cells;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    std::string output;
    std::string text_file;
};

TerminalRun run_on_a_terminal(const std::vector<std::string>& arguments, const std::string& typed,
                              bool output_redirected)
{
    TempDirectory directory;
    directory.write("a.txt", source);
    TempDirectory streams;
    const std::string output = (streams.path() / "output").string();
    auto session = PtySession::run([&] {
        if (::chdir(directory.path().c_str()) != 0) return 126;
        if (output_redirected) {
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, 1) != 1) return 126;
        }
        std::vector<char*> argv{const_cast<char*>("stratto")};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(STRATTO_BINARY, argv.data());
        return 127;
    });
    if (!typed.empty()) {
        EXPECT_TRUE(session->wait_for_key_wait()) << dump(session->screen());
        session->send(typed);
    }
    const auto status = session->wait_exit(20000ms);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << dump(session->screen());
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    TerminalRun run;
    const VtermScreen& vt = session->screen();
    for (int row = 1; row <= vt.rows(); ++row) {
        for (int column = 1; column <= vt.columns(); ++column)
            run.cells.push_back(vt.cell(row, column));
    }
    run.cursor_row = vt.cursor_row();
    run.cursor_column = vt.cursor_column();
    run.cursor_visible = vt.cursor_visible();
    if (output_redirected) run.output = streams.read("output");
    if (std::filesystem::exists(directory.path() / "STRATTO.TXT"))
        run.text_file = directory.read("STRATTO.TXT");
    return run;
}

bool same_cell(const TermCell& a, const TermCell& b)
{
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink && a.bold == b.bold;
}

// The answers given leave the picture the same answers typed leave, cell for cell; with
// standard output redirected the terminal shows only the colours and the replies, and the
// output holds the same bytes.
TEST(CommandLine, OnATerminalThePictureIsTheTypedOne)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string rest;  // typed in the run with the arguments
        std::string typed;
    };
    const Case cases[] = {
        {{"-r", "-p", "0", "a.txt"}, "", "a.txt\r1\r0\r"},
        {{"-p", "00", "a.txt"}, "\r", "a.txt\r\r00\r"},
    };
    for (const Case& c : cases) {
        for (const bool output_redirected : {false, true}) {
            const TerminalRun given = run_on_a_terminal(c.arguments, c.rest, output_redirected);
            const TerminalRun typed = run_on_a_terminal({}, c.typed, output_redirected);
            const std::string row = c.typed + (output_redirected ? " redirected" : "");
            EXPECT_TRUE(std::equal(given.cells.begin(), given.cells.end(), typed.cells.begin(),
                                   typed.cells.end(), same_cell))
                << row;
            EXPECT_EQ(given.cursor_row, typed.cursor_row) << row;
            EXPECT_EQ(given.cursor_column, typed.cursor_column) << row;
            EXPECT_EQ(given.cursor_visible, typed.cursor_visible) << row;
            EXPECT_EQ(given.output, typed.output) << row;
            EXPECT_EQ(given.text_file, typed.text_file) << row;
        }
    }
}

// ---- Linux names --------------------------------------------------------------------------

struct LinuxName : NamedCase {
    std::string path;  // made in the run's directory, with its folder
};

const LinuxName linux_names[] = {
    {"SharedLibrary", "libc.so.6"},
    {"TwoDots", "archive.tar.gz"},
    {"LeadingDot", ".bashrc"},
    {"LongName", "a_long_name.txt"},
    {"PlusInAFolder", "c++/12/iostream"},
    {"Equals", "x=y.txt"},
    {"Utf8", "citt\u00e0 vecchia.txt"},
    {"CommaAndQuotes", "a,b \"c\".txt"},
    {"NoGlyph", "\u65e5\u672c.txt"},
    {"Latin1", "gioved\xec.txt"},
    {"LeadingBlank", " x"},
};

const std::string text = "line one\r\nline two\r\n";

void make_file(const TempDirectory& directory, const std::string& path)
{
    const std::filesystem::path file = directory.path() / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class LinuxNames : public ::testing::TestWithParam<LinuxName> {};

TEST_P(LinuxNames, ConvertRedirected)
{
    const std::string& path = GetParam().path;
    TempDirectory directory;
    make_file(directory, path);
    const auto run = run_program_with_arguments(directory.path(), {"-p", "0", path}, "\r" + keys);

    const std::string shown = cp437::from_utf8(path);
    EXPECT_EQ(run.output, start + name_prompt + shown + "\r\n" + mode_prompt + "\r\n" +
                              converting(shown, text.size()) + page_prompt + "0\r\n" +
                              "line one\r\nline two\r\n" + the_end);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(directory.read("STRATTO.TXT"), "line one\r\nline two\r\n");
}

// Keys that run out before the source's last line: the short copy is said of the path given,
// quoted where a shell needs it.
TEST(CommandLine, KeysThatRunOutNameThePathAsGiven)
{
    for (const auto& [path, said] :
         {std::pair<std::string, std::string>{"c++/12/iostream", "c++/12/iostream"},
          {"a\nb", "'a'$'\\n''b'"}}) {
        TempDirectory directory;
        make_file(directory, path);
        const auto run = run_program_with_arguments(directory.path(), {"-r", "-p", "0", path}, "");
        EXPECT_TRUE(run.output.ends_with("0\r\nline one\r\n")) << run.output;
        EXPECT_EQ(run.errors, "stratto: standard input: ended before the end of " + said + "\n");
        EXPECT_EQ(run.exit_status, 1);
    }
}

// No key is typed: with every question answered the run goes to its end alone.
TEST_P(LinuxNames, ConvertOnATerminalAndPutItBack)
{
    const std::string& path = GetParam().path;
    TempDirectory directory;
    make_file(directory, path);
    auto session = PtySession::run([&] {
        if (::chdir(directory.path().c_str()) != 0) return 126;
        ::execl(STRATTO_BINARY, "stratto", "-r", "-p", "0", path.c_str(),
                static_cast<char*>(nullptr));
        return 127;
    });
    const auto status = session->wait_exit(20000ms);
    ASSERT_TRUE(status) << dump(session->screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << dump(session->screen());
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));

    std::string glyphs;
    for (const char code : cp437::from_utf8(path))
        glyphs += cp437::utf8[static_cast<unsigned char>(code)].view();
    const VtermScreen& vt = session->screen();
    EXPECT_EQ(vt.text(4), name_prompt + glyphs) << dump(vt);
    EXPECT_EQ(vt.text(5), mode_prompt + "1");
    EXPECT_EQ(vt.text(6), on_screen(converting(glyphs, text.size())));
    EXPECT_EQ(vt.text(7), page_prompt + "0");
    EXPECT_EQ(vt.text(8), "line one");
    EXPECT_EQ(vt.text(9), "line two");
    EXPECT_EQ(vt.text(11), on_screen(the_end));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "STRATTO.TXT"));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, LinuxNames, ::testing::ValuesIn(linux_names), CaseName());

// A name that names no file is told in the missing-file message as the banner shows it.
TEST(CommandLine, AMissingLinuxNameIsToldAsShown)
{
    TempDirectory directory;
    const auto run =
        run_program_with_arguments(directory.path(), {"-r", "-p", "0", "citt\u00e0.so.1"}, "");
    const std::string shown = "citt\x85.so.1";
    EXPECT_EQ(run.output, start + name_prompt + shown + "\r\n" + mode_prompt + "1\r\n" +
                              converting(shown, 0) + page_prompt + "0\r\n" + the_end +
                              missing(shown));
}

// The text file is never its own source, by whatever path the command line names it.
TEST(CommandLine, TheTextFileByAnyPathIsRefusedAndLeftUntouched)
{
    TempDirectory directory;
    directory.write("STRATTO.TXT", "keep\r\n");
    std::filesystem::create_directory(directory.path() / "sub");
    std::filesystem::create_symlink("../STRATTO.TXT", directory.path() / "sub" / "link.so.1");
    std::filesystem::create_hard_link(directory.path() / "STRATTO.TXT",
                                      directory.path() / ".hard=link");
    for (const std::string& path :
         std::vector<std::string>{"./STRATTO.TXT", "sub/link.so.1", ".hard=link",
                                  (directory.path() / "sub/../STRATTO.TXT").string()}) {
        const auto run = run_program_with_arguments(directory.path(), {path}, "\r\r");
        const std::string shown = cp437::from_utf8(path);
        EXPECT_EQ(run.output,
                  start + name_prompt + shown + "\r\n" + mode_prompt + "\r\n" + missing(shown))
            << path;
        EXPECT_EQ(directory.read("STRATTO.TXT"), "keep\r\n") << path;
    }
}

// Devices and FIFOs named on the command line are read as devices, as under a typed name.
TEST(CommandLine, AFifoIsReadAsADevice)
{
    TempDirectory directory;
    ASSERT_EQ(::mkfifo((directory.path() / "fifo.d").c_str(), 0600), 0);
    StartedProgram program(directory.path(), "x", {}, {"-r", "-p", "0", "fifo.d"});
    {
        std::ofstream fifo(directory.path() / "fifo.d", std::ios::binary);
        fifo << "from a fifo\r";
    }
    const auto run = program.wait();
    EXPECT_EQ(run.output, start + name_prompt + "fifo.d\r\n" + mode_prompt + "1\r\n" +
                              converting("fifo.d", 0) + page_prompt + "0\r\n" + "from a fifo\r\n" +
                              the_end);
    EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
}  // namespace stratto::test
