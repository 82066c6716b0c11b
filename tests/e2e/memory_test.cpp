// SPDX-License-Identifier: MIT
// Too little memory (RLIMIT_AS) for the program's own state: the filter's standard output is
// data, so it never gets the dialogue's start-up report, only its line on standard error. The
// program runs without the sanitizers here: they reserve more address space than any limit
// that leaves the program short.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_directory.h"

namespace stratto::test {
namespace {

struct LimitedRun {
    std::string output;
    std::string errors;
    int exit_status = -1;  // -1 when a signal ended it
};

// `stratto -c a.txt` in `directory` with at most `limit` bytes of address space.
LimitedRun run_filter_with_address_space(const TempDirectory& directory, rlim_t limit)
{
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (::chdir(directory.path().c_str()) != 0) ::_exit(126);
        const int out = ::open("output", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = ::open("errors", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || errors < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(errors, 2);
        const rlimit space{limit, limit};
        if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(126);
        ::execl(STRATTO_UNSANITIZED, "stratto", "-c", "a.txt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {}
    return {directory.read("output"), directory.read("errors"),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(TooLittleMemory, LeavesTheFiltersOutputToTheLines)
{
    TempDirectory directory;
    directory.write("a.txt", "una riga\r");
    bool refused = false;
    // From below what the loader needs up to what the whole run needs, in small steps: some
    // limit between the two leaves the program short of its own state.
    for (rlim_t limit = 4 << 20; limit < 64 << 20; limit += 16 << 10) {
        const LimitedRun run = run_filter_with_address_space(directory, limit);
        SCOPED_TRACE("address space " + std::to_string(limit));
        if (run.exit_status == 127 || run.exit_status == 126) continue;  // not started
        EXPECT_TRUE(run.output.empty() || run.output == "una riga\n") << run.output;
        if (run.exit_status == 1) {
            EXPECT_EQ(run.errors, "stratto: memory: Cannot allocate memory\n");
            refused = true;
        }
        if (run.exit_status == 0) break;
    }
    EXPECT_TRUE(refused) << "no limit left the program short of memory";
}

}  // namespace
}  // namespace stratto::test
