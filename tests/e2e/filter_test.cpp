// SPDX-License-Identifier: MIT
// The filter (-c): each FILE's lines on standard output and nothing else: no dialogue, no
// screen, no key read, no STRATTO.TXT, the terminal left as it was. Its lines are those the
// dialogue writes to STRATTO.TXT, with LF ends (CR LF with --crlf), and a FILE that fails is
// said on standard error while the next one goes on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/conversion_model.h"
#include "support/converted_text.h"
#include "support/named_case.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace stratto::test {
namespace {

constexpr std::size_t block = read_ahead_block;

std::string with_lf_ends(const std::string& text)
{
    std::string lines;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        lines += text[at];
    }
    return lines;
}

// Lines of every length from 0 to 100 and of 78 to 80 characters, ended by each kind of line
// end, so that the ends fall on every place of a vector group.
std::string every_line_end()
{
    std::string source;
    for (const char* end : {"\r", "\n", "\r\n", "\n\r", "\r\r", "\n\n", "\r\n\n"}) {
        for (std::size_t length = 0; length <= 100; ++length) {
            source.append(length, static_cast<char>('a' + length % 26));
            source += end;
        }
        for (std::size_t length = 78; length <= 80; ++length) {
            source.append(length, 'F');
            source.append(length - 78, '\x80');
            source += end;
        }
    }
    return source;
}

// A CR as the last byte of a read-ahead block and its LF as the first of the next.
std::string pairs_across_blocks()
{
    std::string source(3 * block + 10, 'x');
    for (std::size_t at = 100; at < source.size(); at += 100) source[at] = '\n';
    return split_at_blocks(std::move(source));
}

struct SourceCase : NamedCase {
    std::string bytes;
};

const SourceCase sources[] = {
    {{"Empty"}, ""},
    {{"NoLineEnd"}, "hello"},
    {{"LinuxText"}, "first line\nsecond\n\nthird\n"},
    {{"CrLfText"}, "first line\r\nsecond\r\n\r\nthird\r\n"},
    {{"LfCr"}, "a\n\rb\n\r"},
    {{"FullLineAtTheEnd"}, std::string(79, 'x')},
    {{"EveryLineEnd"}, every_line_end()},
    {{"PairsAcrossBlocks"}, pairs_across_blocks()},
    {{"Binary"}, random_bytes(3 * block, 0x5DEECE66Dull)},
    {{"Nul"}, std::string(block + 5, '\0') + "x"},
};

class Sources : public ::testing::TestWithParam<SourceCase> {};

// STRATTO.TXT of a dialogue run over the same source, and the model's text: the same bytes.
TEST_P(Sources, GiveTheDialoguesTextFile)
{
    const std::string& source = GetParam().bytes;
    for (const bool line_feeds : {false, true}) {
        SCOPED_TRACE(line_feeds ? "with -l" : "without -l");
        const std::vector<std::string> rule =
            line_feeds ? std::vector<std::string>{"-l"} : std::vector<std::string>{};
        TempDirectory directory;
        directory.write("a.txt", source);
        std::vector<std::string> dialogue = rule;
        dialogue.insert(dialogue.end(), {"-p", "0", "a.txt"});
        // The mode question's Return, then one key for every line at most.
        run_program_with_arguments(directory.path(), dialogue,
                                   "\r" + std::string(source.size() + 1, 'k'));
        const std::string text_file = directory.read("STRATTO.TXT");
        ASSERT_TRUE(same_bytes(text_file, converted_text(source, line_feeds, "\r\n")));

        for (const bool crlf : {true, false}) {
            SCOPED_TRACE(crlf ? "--crlf" : "LF ends");
            std::vector<std::string> filter = {"-c"};
            filter.insert(filter.end(), rule.begin(), rule.end());
            if (crlf) filter.emplace_back("--crlf");
            filter.emplace_back("a.txt");
            // Keys on standard input change nothing.
            const ProgramRun run = run_program_with_arguments(directory.path(), filter, "1\x1b");
            EXPECT_TRUE(same_bytes(run.output, crlf ? text_file : with_lf_ends(text_file)));
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(directory.read("STRATTO.TXT"), text_file);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, Sources, ::testing::ValuesIn(sources), CaseName{});

TEST(Filter, WritesNoTextFile)
{
    TempDirectory directory;
    directory.write("a.txt", "una riga\r\n");
    const ProgramRun run = run_program_with_arguments(directory.path(), {"-c", "a.txt"}, "");
    EXPECT_EQ(run.output, "una riga\n");
    EXPECT_FALSE(directory.exists("STRATTO.TXT"));
}

// Files in turn, `cat`'s way: each one converted by itself, its last line ended, and one that
// fails said on standard error between the others, which go on.
struct FilesCase : NamedCase {
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int exit_status;
};

const FilesCase files_cases[] = {
    {{"EachFileEndsItsLastLine"}, {"-c", "a", "b"}, "abc\nline\nde\n", "", 0},
    {{"AFullLineEndsWithItsFile"},
     {"-c", "full", "b"},
     std::string(79, 'x') + "\nline\nde\n",
     "",
     0},
    {{"AFileStartsAfresh"}, {"-c", "-l", "cr", "lf"}, "x\n\ny\n", "", 0},
    {{"TheSameFileTwice"}, {"-c", "a", "a"}, "abc\nabc\n", "", 0},
    {{"AMissingFile"},
     {"-c", "a", "missing", "b"},
     "abc\nline\nde\n",
     "stratto: missing: No such file or directory\n",
     1},
    {{"ADirectory"},
     {"-c", "a", "sub", "b"},
     "abc\nline\nde\n",
     "stratto: sub: Is a directory\n",
     1},
    {{"AFileThatCannotBeRead"},
     {"-c", "a", "/proc/self/mem", "b"},
     "abc\nline\nde\n",
     "stratto: /proc/self/mem: Input/output error\n",
     1},
    {{"AnEmptyName"},
     {"-c", "a", "", "b"},
     "abc\nline\nde\n",
     "stratto: '': No such file or directory\n",
     1},
    {{"TwoFailures"},
     {"-c", "missing", "a", "sub"},
     "abc\n",
     "stratto: missing: No such file or directory\nstratto: sub: Is a directory\n",
     1},
    {{"ANameOfTheDialoguesRulesAsItStands"}, {"-c", "x=y.tar.gz"}, "z\n", "", 0},
};

class Files : public ::testing::TestWithParam<FilesCase> {};

TEST_P(Files, AreConvertedInTurn)
{
    const FilesCase& row = GetParam();
    TempDirectory directory;
    directory.write("a", "abc");
    directory.write("b", "line\rde");
    directory.write("full", std::string(79, 'x'));
    directory.write("cr", "x\r");
    directory.write("lf", "\ny");
    directory.write("x=y.tar.gz", "z");
    ASSERT_EQ(::mkdir((directory.path() / "sub").c_str(), 0755), 0);
    const ProgramRun run = run_program_with_arguments(directory.path(), row.arguments, "");
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(run.exit_status, row.exit_status);
}

INSTANTIATE_TEST_SUITE_P(Filter, Files, ::testing::ValuesIn(files_cases), CaseName{});

// Standard input is the data where a FILE is "-" or none is given.
struct InputCase : NamedCase {
    std::vector<std::string> arguments;
    std::string output;
};

const InputCase input_cases[] = {
    {{"NoFile"}, {"-c"}, "from\ninput\n"},
    {{"Dash"}, {"-c", "-"}, "from\ninput\n"},
    {{"DashBetweenFiles"}, {"-c", "a", "-", "a"}, "abc\nfrom\ninput\nabc\n"},
    {{"DashTwiceReadsItOnce"}, {"-c", "-", "-"}, "from\ninput\n"},
    {{"WithLineFeeds"}, {"-c", "-l"}, "from\nin\nput\n\n"},
};

class StandardInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(StandardInput, IsTheData)
{
    const InputCase& row = GetParam();
    TempDirectory directory;
    directory.write("a", "abc");
    const ProgramRun run =
        run_program_with_arguments(directory.path(), row.arguments, "from\rin\nput\n\n");
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Filter, StandardInput, ::testing::ValuesIn(input_cases), CaseName{});

// The filter among the shell's redirections, with both streams in one file where it matters.
struct ShellCase : NamedCase {
    std::string command;  // `stratto` stands for the program
    std::string output;   // standard output and standard error
    int exit_status;
};

const ShellCase shell_cases[] = {
    {{"AFailingFilesLineBetweenTheOthersLines"},
     "stratto -c a missing b > out 2>&1",
     "abc\nstratto: missing: No such file or directory\nlineline\nde\n",
     1},
    {{"AFullOutput"},
     "stratto -c a b > /dev/full 2> out",
     "stratto: standard output: No space left on device\n",
     1},
    {{"StandardInputFromWhereItStands"},
     "{ read -r skipped; stratto -c; } < b > out",
     "line\nde\n",
     0},
    {{"StandardInputLeftAloneForAFile"},
     "{ stratto -c a; cat; } < b > out",
     "abc\nline\nline\rde",
     0},
    // As cat says: each of its lines would come back to be read, without end.
    {{"AFileThatIsTheOutputItself"},
     "cp a out && stratto -c b out a >> out 2>&1",
     "abclineline\nde\nstratto: out: input file is output file\nabc\n",
     1},
    {{"StandardInputThatIsTheOutputItself"},
     "cp a out && stratto -c < out >> out 2>&1",
     "abcstratto: standard input: input file is output file\n",
     1},
    {{"TheOutputEmptiedByTheShell"}, "stratto -c out > out 2>&1", "", 0},
};

class Shell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(Shell, RedirectsAsForAnyFilter)
{
    const ShellCase& row = GetParam();
    TempDirectory directory;
    directory.write("a", "abc");
    directory.write("b", "line\nline\rde");
    std::string command = row.command;
    command.replace(command.find("stratto"), 7, STRATTO_BINARY);
    const int status =
        std::system(("cd '" + directory.path().string() + "' && " + command).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exit_status);
    EXPECT_EQ(directory.read("out"), row.output);
}

INSTANTIATE_TEST_SUITE_P(Filter, Shell, ::testing::ValuesIn(shell_cases), CaseName{});

// From a pipe, a line goes out as soon as the pipe has nothing more to give for now, not at
// the end of the data; and a CR LF split between two reads stays one line end.
TEST(Filter, PassesAPipesLinesOnAsTheyCome)
{
    TempDirectory directory;
    const std::string out = (directory.path() / "out").string();
    int data[2];
    ASSERT_EQ(::pipe(data), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0) ::_exit(126);
        ::dup2(data[0], 0);
        ::dup2(output, 1);
        ::close(data[0]);
        ::close(data[1]);
        ::execl(STRATTO_BINARY, "stratto", "-c", "-l", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(data[0]);
    ASSERT_EQ(::write(data[1], "first\r", 6), 6);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (directory.read("out").empty() && std::chrono::steady_clock::now() < deadline) {
        ::usleep(2000);
    }
    EXPECT_EQ(directory.read("out"), "first\n");
    ASSERT_EQ(::write(data[1], "\nsecond", 7), 7);
    ::close(data[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(directory.read("out"), "first\nsecond\n");
}

// A reader that goes away ends the filter quietly by SIGPIPE, as it does `cat`: no line on
// standard error, and no further FILE read.
TEST(Filter, EndsBySigpipeWhenTheReaderGoesAway)
{
    TempDirectory directory;
    directory.write("a", random_bytes(4 * block, 0xC0FFEEull));
    for (const std::size_t read : {std::size_t{0}, std::size_t{100}, block - 1}) {
        SCOPED_TRACE(read);
        const ProgramRun run =
            run_program_with_leaving_reader(directory.path(), "", read, {"-c", "a", "missing"});
        EXPECT_EQ(run.signal, SIGPIPE);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, converted_text(directory.read("a"), false, "\n").substr(0, read));
    }
}

// On a terminal, the filter neither sets a mode nor draws: the terminal shows the lines alone,
// with the terminal's own line ends, and keeps its modes.
TEST(Filter, LeavesTheTerminalAsItWas)
{
    TempDirectory directory;
    directory.write("a", "una\rriga\n");
    auto session = PtySession::run([&] {
        if (::chdir(directory.path().c_str()) != 0) return 126;
        ::execl(STRATTO_BINARY, "stratto", "-c", "-l", "a", static_cast<char*>(nullptr));
        return 127;
    });
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(session->output(), "una\r\nriga\r\n");
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

// Standard input on a terminal is data too, read as the terminal gives it: lines as they are
// typed, to the end of input (Ctrl+D), in the terminal's own modes.
TEST(Filter, ReadsATerminalAsData)
{
    auto session = PtySession::run([&] {
        ::execl(STRATTO_BINARY, "stratto", "-c", "-l", static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(session->wait_for_key_wait());
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    session->send("typed\n");
    // The echo, then the line itself, before the input ends.
    ASSERT_TRUE(session->wait_until(
        [&](const VtermScreen&) { return session->output() == "typed\r\ntyped\r\n"; }));
    session->send("\x04");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

}  // namespace
}  // namespace stratto::test
