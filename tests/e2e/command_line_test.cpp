// SPDX-License-Identifier: MIT
// The command line's own answers: --help and --version on standard output, and every usage
// error on standard error before a terminal, a signal or a file is touched.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/named_case.h"
#include "support/pty_session.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

// What one run left behind. The defaults describe a run that gave nothing, so a field that
// run_with does not set cannot pass for an answer.
struct ArgumentRun {
    // Stays -1 when the program was ended by a signal instead of exiting, which matches none of
    // the statuses the tests expect (0, 1 and 2).
    int exit_status = -1;
    // Left empty when the caller names its own output path, since standard output is then not read
    // back.
    std::string output;
    std::string errors;
};

// Answers that would convert a.txt into STRATTO.TXT, had the dialogue started.
const std::string answers = "a.txt\r\r\r" + std::string(100, 'x');

// Runs the program with `arguments` in `directory`, its streams redirected to files kept
// elsewhere, so that the directory shows whatever the program itself made there.
ArgumentRun run_with(const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const char* output_path = nullptr)
{
    TempDirectory streams;
    streams.write("input", answers);
    const std::string input = (streams.path() / "input").string();
    const std::string output = output_path ? output_path : (streams.path() / "output").string();
    const std::string errors = (streams.path() / "errors").string();
    // The pointers refer to the strings inside `arguments`, which outlives the call. The cast is
    // there because execv takes pointers to non-const char.
    std::vector<char*> argv{const_cast<char*>("stratto")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The paths and argv are built before the fork, so the child only makes system calls until it
    // becomes the program or leaves.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::setsid();
        // The three files are opened before the chdir, so a relative path is still read from the
        // test's own working directory.
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failed setup and 127 a failed exec. No test here expects either, so a run
        // that never reached the program fails instead of passing. _exit leaves without running
        // the exit handlers or flushing the stdio buffers copied from the test process.
        if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(STRATTO_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ArgumentRun run;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (!output_path) run.output = streams.read("output");
    // The child has been waited for by now, so the file holds all it wrote.
    run.errors = streams.read("errors");
    return run;
}

// The bare names of the entries directly in `directory`, hidden ones included. A set makes the
// comparison independent of the order in which the file system lists them.
std::set<std::string> names_in(const std::filesystem::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The whole of standard error for a usage error: the message, then the pointer to --help. Tests
// compare it for equality, so a second message or a stray line fails too.
std::string refusal(const std::string& error)
{
    return "stratto: " + error + "\nTry 'stratto --help'.\n";
}

// One row of the refusal table. The row's name comes first, for the NamedCase base.
struct RefusedCase : NamedCase {
    std::vector<std::string> arguments;
    std::string error;  // the first line on standard error, after "stratto: "
};

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, SayTheErrorOnStandardErrorAndTouchNothing)
{
    const RefusedCase& c = GetParam();
    TempDirectory directory;
    // The file exists, so a row that names a.txt can only be refused for its arguments, not for a
    // missing source.
    directory.write("a.txt", "one\r");

    const ArgumentRun run = run_with(directory.path(), c.arguments);

    // Status 2 is for usage errors alone. Failures met after the arguments were accepted, such as
    // a file that cannot be opened, give 1 in the tests below.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.errors, refusal(c.error));
    EXPECT_EQ(run.output, "");
    // A STRATTO.TXT here would show that the dialogue had started and taken the waiting answers.
    EXPECT_EQ(names_in(directory.path()), std::set<std::string>{"a.txt"});
}

const std::string dash_refused = "'-' cannot be FILE: standard input gives the answers and keys";
const std::string whole = "not a whole decimal number";

// The rows also fix how options are named. "-rx" is refused for x alone, while "--std" with
// "--read" is reported under the full names --stdout and --read-only. "-p" takes the next argument
// as its value even when it starts with a dash, so "-p -1" is a bad page size and not an unknown
// option. "--help=" has a value, though an empty one. After "--" an argument like "-p" is an
// operand.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RefusedArguments,
    ::testing::Values(
        RefusedCase{"UnknownShort", {"-x"}, "invalid option -- 'x'"},
        RefusedCase{"UnknownInABundle", {"-rx", "a.txt"}, "invalid option -- 'x'"},
        RefusedCase{"UnknownLong", {"--bogus"}, "unrecognized option '--bogus'"},
        RefusedCase{"UnknownLongWithValue", {"--bogus=1"}, "unrecognized option '--bogus=1'"},
        RefusedCase{"LongLongerThanItsName", {"--helpme"}, "unrecognized option '--helpme'"},
        // Every long option starts with "": glibc's form of the message, the argument whole.
        RefusedCase{"NoNameButAValue",
                    {"--=x"},
                    "option '--=x' is ambiguous; possibilities: '--read-only' '--page-size' "
                    "'--line-feeds' '--stdout' '--crlf' '--help' '--version'"},
        RefusedCase{"ControlCharacterOption", {"-\x01"}, "invalid option -- ''$'\\001'"},
        RefusedCase{"UnknownBeforeHelp", {"-x", "--help"}, "invalid option -- 'x'"},
        RefusedCase{"ShortValueMissing", {"a.txt", "-p"}, "option requires an argument -- 'p'"},
        RefusedCase{"BundledValueMissing", {"-rp"}, "option requires an argument -- 'p'"},
        RefusedCase{
            "LongValueMissing", {"--page-size"}, "option '--page-size' requires an argument"},
        RefusedCase{
            "AbbreviatedValueMissing", {"--pa"}, "option '--page-size' requires an argument"},
        RefusedCase{"ValueOfAFlag",
                    {"--read-only=1", "a.txt"},
                    "option '--read-only' doesn't allow an argument"},
        RefusedCase{"ValueOfHelp", {"--help="}, "option '--help' doesn't allow an argument"},
        RefusedCase{"PageSizeWord", {"-p", "abc", "a.txt"}, "invalid page size 'abc': " + whole},
        RefusedCase{"PageSizeNegative", {"-p", "-1", "a.txt"}, "invalid page size '-1': " + whole},
        RefusedCase{"PageSizeFraction", {"-p2.5", "a.txt"}, "invalid page size '2.5': " + whole},
        RefusedCase{"PageSizeSigned", {"--page-size=+3"}, "invalid page size '+3': " + whole},
        RefusedCase{"PageSizeHexadecimal", {"-p", "&H10"}, "invalid page size '&H10': " + whole},
        RefusedCase{"PageSizeExponent", {"-p", "1E39"}, "invalid page size '1E39': " + whole},
        RefusedCase{"PageSizeEmpty", {"--page-size="}, "invalid page size '': " + whole},
        RefusedCase{"PageSizeBlank", {"-p", " 3"}, "invalid page size ' 3': " + whole},
        RefusedCase{"ReadOnlyWithFilter", {"-c", "-r", "a.txt"}, "option '-r' cannot go with '-c'"},
        RefusedCase{"PageSizeWithFilter",
                    {"--page-size=3", "--stdout"},
                    "option '--page-size' cannot go with '--stdout'"},
        RefusedCase{"AbbreviatedWithFilter",
                    {"--std", "--read"},
                    "option '--read-only' cannot go with '--stdout'"},
        RefusedCase{"CrlfWithoutFilter",
                    {"--crlf", "a.txt"},
                    "option '--crlf' goes only with '-c' (--stdout)"},
        RefusedCase{"SecondFile", {"a.txt", "b.txt"}, "extra operand 'b.txt'"},
        RefusedCase{"SecondFileAfterOptions", {"a.txt", "-r", "--", "-p"}, "extra operand '-p'"},
        RefusedCase{"SecondFileWithALineFeed", {"a.txt", "b\nc"}, "extra operand 'b'$'\\n''c'"},
        RefusedCase{"EmptyFile", {""}, "the FILE name is empty"},
        RefusedCase{"EmptyFileAfterDoubleDash", {"-r", "--", ""}, "the FILE name is empty"},
        RefusedCase{"Dash", {"-r", "-"}, dash_refused},
        RefusedCase{"DashAfterDoubleDash", {"--", "-"}, dash_refused}),
    CaseName());

// --help and --version answer where they stand, as the usual tools do: what comes after them
// is not looked at, and the dialogue never starts.
TEST(CommandLine, HelpAndVersionAnswerWhereTheyStand)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string starts;
    };
    // Several rows hold an error that is refused when it stands alone. Two files, or -c with -r,
    // still give the help, so those checks must wait until all options are read. An unknown option
    // is different: "-rh -x" answers because h comes first, while "-x --help" is in the refusal
    // table.
    const Case cases[] = {
        {{"--help", "a.txt", "b.txt"}, "Usage: "},
        {{"-r", "a.txt", "--help"}, "Usage: "},
        {{"a.txt", "b.txt", "-h"}, "Usage: "},
        {{"--he"}, "Usage: "},
        {{"-rh", "-x"}, "Usage: "},
        {{"-c", "-r", "--help"}, "Usage: "},
        {{"--version", "--help"}, "stratto "},
        {{"-p", "3", "--version", "--bogus"}, "stratto "},
        {{"-V", "-p", "abc"}, "stratto "},
        {{"--vers"}, "stratto "},
    };
    for (const Case& c : cases) {
        TempDirectory directory;
        directory.write("a.txt", "one\r");
        const ArgumentRun run = run_with(directory.path(), c.arguments);
        EXPECT_EQ(run.exit_status, 0) << c.arguments.back();
        EXPECT_EQ(run.errors, "") << c.arguments.back();
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(run.output.rfind(c.starts, 0), 0U) << run.output;
        EXPECT_EQ(names_in(directory.path()), std::set<std::string>{"a.txt"});
    }
}

// A name that reads as an option is FILE after "--".
TEST(CommandLine, DoubleDashMakesTheNextArgumentTheFile)
{
    TempDirectory directory;
    // The file is literally called "-r". Its four bytes, "one" and a CR, are the 4 in the banner
    // expected below.
    directory.write("-r", "one\r");
    const ArgumentRun run = run_with(directory.path(), {"-p", "0", "--", "-r"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_NE(run.output.find("Attendere ! Conversione di -r di  4  byte"), std::string::npos)
        << run.output;
}

// A name that would break the standard-error line, or vanish in it, is quoted as a shell
// reads it back.
TEST(CommandLine, ANameThatWouldBreakTheLineIsQuoted)
{
    TempDirectory directory;
    const ArgumentRun given = run_with(directory.path(), {"-r", "-p", "0", "a\nb"});
    // The arguments are valid and only opening the file fails, so the status is 1 and no hint
    // about --help follows.
    EXPECT_EQ(given.exit_status, 1);
    EXPECT_EQ(given.errors, "stratto: 'a'$'\\n''b': No such file or directory\n");

    // The listing's interpreter, whose name is one blank.
    const ProgramRun listing = run_program(directory.path(), "\r", {{"COMSPEC", " "}});
    // The lone CR is an empty name, which asks for the directory listing and so starts the
    // interpreter named by COMSPEC.
    EXPECT_EQ(listing.exit_status, 1);
    EXPECT_EQ(listing.errors, "stratto: ' ': cannot be started: No such file or directory\n");
}

TEST(CommandLine, VersionIsTheProjectsWithTheLicence)
{
    TempDirectory directory;
    const ArgumentRun run = run_with(directory.path(), {"--version"});
    EXPECT_EQ(run.exit_status, 0);
    // STRATTO_VERSION is joined to its neighbours as adjacent literals, so the build must define
    // it as a quoted string.
    EXPECT_EQ(run.output, "stratto " STRATTO_VERSION "\nLicense: MIT\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(names_in(directory.path()).empty());
}

TEST(CommandLine, HelpTellsTheSynopsisEveryOptionScriptingAndTheManualPage)
{
    TempDirectory directory;
    const ArgumentRun run = run_with(directory.path(), {"--help"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(names_in(directory.path()).empty());
    EXPECT_EQ(run.output.rfind("Usage: stratto [-l] [-r] [-p N] [--] [FILE]\n"
                               "       stratto -c [-l] [--crlf] [--] [FILE]...\n"
                               "       stratto --help | --version\n",
                               0),
              0U)
        << run.output;
    // The option entries begin with a line feed and their indent, so they match only at the start
    // of a line; an option merely mentioned in a sentence does not count.
    for (const char* text :
         {"\n  FILE ", "\n  -r, --read-only ", "\n  -p, --page-size N ", "\n  -l, --line-feeds ",
          "\n  -c, --stdout ", "\n      --crlf ", "\n  -- ", "\n  -h, --help ",
          "\n  -V, --version ", "With standard input redirected",
          "setsid -w stratto -r -p 0 notes.txt > log", "man stratto"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text;
    // Plain lines a terminal of 80 columns shows unbroken.
    std::size_t start = 0;
    // `start` is the first byte of a line and `end` its line feed, so the difference is the length
    // without the line end: 79 bytes pass and 80 fail.
    for (std::size_t end = 0; (end = run.output.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LT(end - start, 80U) << run.output.substr(start, end - start);
    // After the loop `start` is one past the last line feed. For "ab\n" that is 3, the size; for
    // "ab" it stays 0 and the check fails.
    EXPECT_EQ(start, run.output.size()) << "the last line is not ended";
    // A tab would also make the byte count above differ from the columns shown.
    EXPECT_EQ(run.output.find_first_of("\r\x1b\t"), std::string::npos);
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenFails)
{
    TempDirectory directory;
    for (const char* option : {"--help", "--version"}) {
        // Opening /dev/full succeeds and every write to it fails for lack of space, so the program
        // passes only if it notices that its answer was not written.
        const ArgumentRun run = run_with(directory.path(), {option}, "/dev/full");
        EXPECT_EQ(run.exit_status, 1) << option;
        EXPECT_EQ(run.errors, "stratto: standard output: No space left on device\n") << option;
    }
}

// On a terminal a refused argument leaves the modes as they were and draws nothing.
TEST(CommandLine, RefusedOnATerminalLeavesItAlone)
{
    TempDirectory directory;
    auto session = test::PtySession::run([&] {
        if (::chdir(directory.path().c_str()) != 0) return 126;
        ::execl(STRATTO_BINARY, "stratto", "--bogus", static_cast<char*>(nullptr));
        // Reached only when execl fails. Like 126 above, it differs from the 2 expected below.
        return 127;
    });
    const auto status = session->wait_exit(std::chrono::milliseconds(10000));
    // Stops the test when there is no status within ten seconds, because the next line reads
    // through it.
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    // The program writes bare line feeds, as `refusal` has them; the terminal's output processing
    // turns each into CR LF.
    EXPECT_EQ(session->output(),
              "stratto: unrecognized option '--bogus'\r\nTry 'stratto --help'.\r\n");
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    EXPECT_TRUE(names_in(directory.path()).empty());
}

}  // namespace
}  // namespace stratto::test
