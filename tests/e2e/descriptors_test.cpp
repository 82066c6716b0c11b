// SPDX-License-Identifier: MIT
// Too few file descriptors (RLIMIT_NOFILE): one the program needs for itself (its wake pipe, the
// terminal) ends the start with its line and status 1, the terminal untouched; the source or
// STRATTO.TXT that cannot be opened for it ends the dialogue through the trap, with its line
// and status 1. The program runs without the sanitizers here: they need descriptors of their
// own to check a virtual call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/dialogue_texts.h"
#include "support/pty_session.h"
#include "support/temp_directory.h"
#include "support/vterm_screen.h"

namespace stratto::test {
namespace {

using namespace dialogue;

// In the child: descriptors 0 to 2 only, at most `limit` of them, and the program.
[[noreturn]] void exec_with_descriptors(const std::filesystem::path& directory, rlim_t limit)
{
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    const rlimit descriptors{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(STRATTO_UNSANITIZED, "stratto", static_cast<char*>(nullptr));
    ::_exit(127);
}

struct RedirectedRun {
    std::string output;
    std::string errors;
    int exit_status = -1;
};

// With redirected streams, in a session of its own (no terminal).
RedirectedRun run_redirected(const TempDirectory& directory, const std::string& input, rlim_t limit)
{
    TempDirectory streams;
    streams.write("input", input);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::setsid();
        const int in = ::open((streams.path() / "input").c_str(), O_RDONLY);
        const int out = ::open((streams.path() / "output").c_str(), O_WRONLY | O_CREAT, 0644);
        const int errors = ::open((streams.path() / "errors").c_str(), O_WRONLY | O_CREAT, 0644);
        if (in < 0 || out < 0 || errors < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(errors, 2);
        exec_with_descriptors(directory.path(), limit);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RedirectedRun run;
    run.output = streams.read("output");
    run.errors = streams.read("errors");
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    return run;
}

struct RedirectedCase {
    const char* name;
    rlim_t limit;
    std::string output;
    std::string errors;
};

class TooFewDescriptors : public ::testing::TestWithParam<RedirectedCase> {};

// Descriptors 3 and 4 are the wake pipe; /dev/tty needs a free one even where there is none
// to open; the source takes 5, STRATTO.TXT 6.
TEST_P(TooFewDescriptors, RedirectedEndWithTheirLineAndStatus)
{
    const RedirectedCase& c = GetParam();
    TempDirectory directory;
    directory.write("a.txt", "a\rb\r");
    const RedirectedRun run = run_redirected(directory, "a.txt\r\r\rkk", c.limit);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exit_status, c.errors.empty() ? 0 : 1);
    EXPECT_EQ(directory.exists("STRATTO.TXT"), c.errors.empty());
}

const std::string dialogue_to_the_mode_answer =
    start + name_prompt + "a.txt\r\n" + mode_prompt + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Limits, TooFewDescriptors,
    ::testing::Values(
        RedirectedCase{"NoWakePipe", 4, "", "stratto: pipe: Too many open files\n"},
        RedirectedCase{"NoTerminal", 5, "", "stratto: /dev/tty: Too many open files\n"},
        RedirectedCase{"NoTextFile", 6, dialogue_to_the_mode_answer + missing("a.txt"),
                       "stratto: STRATTO.TXT: Too many open files\n"},
        RedirectedCase{"Enough", 7,
                       dialogue_to_the_mode_answer + converting("a.txt", 4) + page_prompt +
                           "\r\na\r\nb\r\n" + the_end,
                       ""}),
    [](const auto& test) { return std::string(test.param.name); });

// On a terminal: the start that cannot have its descriptors writes nothing but its line and
// leaves the terminal's modes alone; the source that cannot be opened ends the dialogue.
TEST(TooFewDescriptorsOnATerminal, EndTheStartUntouchedOrTheDialogueThroughTheTrap)
{
    struct Case {
        rlim_t limit;
        std::string line;
    };
    const Case starts[] = {{4, "stratto: pipe: Too many open files"},
                           {5, "stratto: /dev/tty: Too many open files"}};
    for (const Case& c : starts) {
        SCOPED_TRACE(c.limit);
        TempDirectory directory;
        auto session = PtySession::run([&] {
            exec_with_descriptors(directory.path(), c.limit);
            return 127;
        });
        const auto status = session->wait_exit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
        EXPECT_EQ(session->output(), c.line + "\r\n") << "nothing but the line on the terminal";
        EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }

    // The terminal takes descriptor 5: the source finds none left.
    TempDirectory directory;
    directory.write("a.txt", "a\rb\r");
    auto session = PtySession::run([&] {
        exec_with_descriptors(directory.path(), 6);
        return 127;
    });
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(4).starts_with("Nome");
    })) << dump(session->screen());
    session->send("a.txt\r");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << dump(session->screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const VtermScreen& vt = session->screen();
    EXPECT_EQ(vt.text(5), on_screen(missing("a.txt"))) << dump(vt);
    EXPECT_EQ(vt.text(6), "stratto: a.txt: Too many open files") << dump(vt);
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

}  // namespace
}  // namespace stratto::test
