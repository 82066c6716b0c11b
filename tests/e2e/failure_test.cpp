// SPDX-License-Identifier: MIT
// Failures the trap does not take, the break key (Ctrl+C at a prompt), and the end of the process,
// as a script sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

// STRATTO.TXT can take no byte: its last data cannot be written at the close (61).
struct FullTextFileCase : NamedCase {
    std::string source;
    std::string answers;  // after the name and the mode answer
    std::string after_page_answer;
    std::string errors;  // the first failure's line; the status is 1 whenever there is one
};

class FullTextFile : public ::testing::TestWithParam<FullTextFileCase> {};

TEST_P(FullTextFile, FailingCloseEndsAsTheTrapRulesSay)
{
    const FullTextFileCase& c = GetParam();
    TempDirectory directory;
    directory.write("a.txt", c.source);
    const auto run = run_program_with_file_limit(directory.path(), "a.txt\r\r" + c.answers, 0);
    EXPECT_EQ(run.output, start + name_prompt + "a.txt\r\n" + mode_prompt + "\r\n" +
                              converting("a.txt", c.source.size()) + page_prompt +
                              c.after_page_answer);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FullTextFile,
    ::testing::Values(
        // Page size 1 stops after the first line; the input ends inside the stop's reply (62,
        // trapped), so the failing close is the second failure and is reported; standard error
        // tells the first.
        FullTextFileCase{"AfterATrappedFailureIsReported", "a\r", "1\rk",
                         "1\r\na\r\n" + stop(3, 2) +
                             "\r\nDisco pieno nel riga Manca il numero "
                             "di riga in modulo STRATTO  all'indirizzo 1000:0250\r\n",
                         "stratto: standard input: ended before an answer\n"},
        // After a normal end the trap takes it and the ending starts again, with nothing more
        // shown.
        FullTextFileCase{"AfterANormalEndStartsTheEndingAgain", "a\r", "\rk", "\r\na\r\n" + the_end,
                         "stratto: STRATTO.TXT: File too large\n"},
        // The input ends at the last line's poll: a normal end, and the close fails there.
        FullTextFileCase{"AfterInputEndedUnderThePollShowsNothingMore", "a\rb\r", "\rk",
                         "\r\na\r\nb\r\n", "stratto: STRATTO.TXT: File too large\n"},
        // The input ends a line before the last: that short copy came first, and is told.
        FullTextFileCase{"AfterKeysRanOutTellsTheShortCopy", "a\rb\rc\r", "\rk", "\r\na\r\nb\r\n",
                         "stratto: standard input: ended before the end of a.txt\n"}),
    CaseName());

// The break key keeps its texts and closes the files, then ends the process by SIGINT, after the
// line of any earlier failure: a shell sees 130 and stops its loop.
struct BreakCase : NamedCase {
    std::string input;
    std::string output;
    std::string errors;
    std::optional<std::string> text_file;  // STRATTO.TXT after the run; none there
};

class BreakKey : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakKey, EndsRightAfterTheTypedText)
{
    const BreakCase& c = GetParam();
    TempDirectory directory;
    directory.write("a.txt", "one\rtwo\r");
    const auto run = run_program(directory.path(), c.input);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(run.errors, c.errors);
    if (c.text_file) {
        EXPECT_EQ(directory.read("STRATTO.TXT"), *c.text_file);
    } else {
        EXPECT_FALSE(directory.exists("STRATTO.TXT"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, BreakKey,
    ::testing::Values(
        BreakCase{"AtTheFileName", "abc\x03", start + name_prompt + interrupted, "", std::nullopt},
        BreakCase{"AfterEditing", "abc\x08\x08z\x03", start + name_prompt + interrupted, "",
                  std::nullopt},
        BreakCase{"AtTheModePrompt", "a.txt\r\x03",
                  start + name_prompt + "a.txt\r\n" + mode_prompt + interrupted, "", std::nullopt},
        // Page size 1 stops after the first line, which the text file keeps.
        BreakCase{"AtAStop", "a.txt\r\r1\rk\x03",
                  start + name_prompt + "a.txt\r\n" + mode_prompt + "\r\n" +
                      converting("a.txt", 8) + page_prompt + "1\r\none\r\n" + stop(5, 8) +
                      interrupted,
                  "", "one\r\n"},
        BreakCase{"AfterAMissingSource", "manca.txt\r\r\x03",
                  start + name_prompt + "manca.txt\r\n" + mode_prompt + "\r\n" +
                      converting("manca.txt", 0) + page_prompt + interrupted,
                  "stratto: manca.txt: No such file or directory\n", std::nullopt}),
    CaseName());

}  // namespace
}  // namespace stratto::test

namespace stratto::test {
namespace {

TEST(FatalSignal, TerminationClosesTheTextFileAndEndsByTheSignal)
{
    TempDirectory directory;
    const auto fifo = directory.path() / "source";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StartedProgram program(directory.path(), "source\r\r\r" + std::string(100, 'k'), {});
    // The program opens the source for reading; this open waits for it.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "one\rtwo\r", 8), 8);
    // Both lines on standard output: they are in the text file's buffer, not yet on disk, and
    // the program waits for more of the source, which stays open.
    ASSERT_TRUE(program.wait_for_output(
        [](const std::string& output) { return output.ends_with("one\r\ntwo\r\n"); }));
    ::kill(program.pid(), SIGTERM);
    const auto run = program.wait();
    ::close(writer);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(directory.read("STRATTO.TXT"), "one\r\ntwo\r\n");
}

// NULs without end, converted at full speed with no line and so no key step: the run still
// notices the signal.
TEST(FatalSignal, EndsARunThatFlushesNoLine)
{
    TempDirectory directory;
    StartedProgram program(directory.path(), "/dev/zero\r1\r\r", {});
    // Well into the conversion: 16 MiB read.
    const auto bytes_read = [&] {
        std::ifstream io("/proc/" + std::to_string(program.pid()) + "/io");
        std::string field;
        std::uint64_t value = 0;
        while (io >> field >> value) {
            if (field == "rchar:") return value;
        }
        return std::uint64_t{0};
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bytes_read() < (std::uint64_t{16} << 20) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(bytes_read(), std::uint64_t{16} << 20);
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait().signal, SIGTERM);
}

}  // namespace
}  // namespace stratto::test

namespace stratto::test {
namespace {

TEST(ClosedOutput, EndsQuietlyAndKeepsTheTextFile)
{
    TempDirectory directory;
    std::string source;
    for (int n = 0; n < 20000; ++n) source += "line " + std::to_string(n) + "\r\n";
    directory.write("a.txt", source);
    directory.write("input", "a.txt\r\r\r" + std::string(30000, 'k'));
    const std::string command = "cd '" + directory.path().string() + "' && setsid sh -c '" +
                                STRATTO_BINARY + " < input | head -c 100000 > /dev/null'";
    // The pipeline's status is head's; the program's own status is checked through its text file.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string written = directory.read("STRATTO.TXT");
    ASSERT_FALSE(written.empty());
    // The run ended early, with whole lines, the source's first ones in order.
    EXPECT_LT(written.size(), source.size());
    ASSERT_EQ(written.substr(written.size() - 2), "\r\n");
    EXPECT_EQ(written, source.substr(0, written.size()));
}

}  // namespace

namespace {

// A run that cannot use what it was started with: standard output that cannot take the
// program's bytes (only a reader gone away is a normal end), standard input that cannot be read,
// a current directory removed.
struct FailingOutputCase : NamedCase {
    std::string run;  // the shell command, `stratto` standing for the program
    int exit_status;
    std::string errors;  // what standard error holds
};

class FailingOutput : public ::testing::TestWithParam<FailingOutputCase> {};

TEST_P(FailingOutput, EndsWithItsStatusAndLine)
{
    const FailingOutputCase& c = GetParam();
    TempDirectory directory;
    std::string source;
    for (int n = 0; n < 20000; ++n) source += "line " + std::to_string(n) + "\r\n";
    directory.write("a.txt", source);
    directory.write("input", "a.txt\r1\r\r" + std::string(30000, 'k'));
    std::string run = c.run;
    run.replace(run.find("stratto"), 7, STRATTO_BINARY);
    const std::string command =
        "cd '" + directory.path().string() + "' && setsid -w bash -c '" + run + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    EXPECT_EQ(directory.read("errors"), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailingOutput,
    ::testing::Values(
        FailingOutputCase{"FullDevice", "stratto < input > /dev/full 2> errors", 1,
                          "stratto: standard output: No space left on device\n"},
        // SIGXFSZ is ignored, so the write past the limit fails with EFBIG.
        FailingOutputCase{"FileSizeLimit", "ulimit -f 8; stratto < input > out 2> errors", 1,
                          "stratto: standard output: File too large\n"},
        // Quiet, and no success: the process ends by SIGPIPE, as cat does.
        FailingOutputCase{"ReaderGoneAway",
                          "set -o pipefail; stratto < input 2> errors | head -c 100 > /dev/null",
                          128 + SIGPIPE, ""},
        // Read at the first line's key step: no end of the keys, an error.
        FailingOutputCase{"DirectoryAsInput", "stratto -r -p 0 a.txt < . 2> errors", 1,
                          "stratto: standard input: Is a directory\n"},
        FailingOutputCase{"DirectoryAsInputToTheDialogue", "stratto < . 2> errors", 1,
                          "stratto: standard input: Is a directory\n"},
        // Appended to its own source, the output would make it grow without end.
        FailingOutputCase{"OutputAppendedToTheSource", "stratto < input >> a.txt 2> errors", 1,
                          "stratto: a.txt: input file is output file\n"},
        FailingOutputCase{"CurrentDirectoryRemoved",
                          "mkdir gone && cd gone && rmdir ../gone && stratto < ../input "
                          "2> ../errors",
                          1, "stratto: a.txt: the current directory no longer exists\n"}),
    CaseName());

}  // namespace
}  // namespace stratto::test
