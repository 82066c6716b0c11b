// SPDX-License-Identifier: MIT
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace stratto::test {

// Starts the program in a forked child whose three standard streams are files in the object's own
// temporary directory, and returns without waiting for it. The input file is written in full
// before the fork, so the child never reads a half-filled one. From then on `wait_for_output`
// polls the output file, and either `wait` or the destructor reaps the child.
StartedProgram::StartedProgram(const std::filesystem::path& directory, std::string_view input,
                               const std::map<std::string, std::string>& environment,
                               const std::vector<std::string>& arguments)
{
    // The entries point into the strings of `arguments`, not at copies; the child has its own
    // image of them after the fork. The null pointer at the end is what execv stops at.
    std::vector<char*> argv{const_cast<char*>("stratto")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    streams_.write("input", input);
    const std::string input_path = (streams_.path() / "input").string();
    const std::string output_path = (streams_.path() / "output").string();
    const std::string errors_path = (streams_.path() / "errors").string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::setsid();
        // A failed setup ends the child with 126 and a failed execv with 127, so both reach the
        // caller as an exit status. `_exit` keeps the child from running the exit handlers it
        // inherited from the test process.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        const int in = ::open(input_path.c_str(), O_RDONLY);
        const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = ::open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || errors < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(errors, 2);
        for (const auto& [name, value] : environment) {
            if (value.empty()) ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::execv(STRATTO_BINARY, argv.data());
        ::_exit(127);
    }
}

// `wait` sets `pid_` to -1, so only a program nobody waited for is killed and reaped here.
StartedProgram::~StartedProgram()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool StartedProgram::wait_for_output(const std::function<bool(const std::string&)>& done,
                                     std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(streams_.read("output"))) {
        // Tested after `done`, so the output is looked at once even with a timeout of zero.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        siginfo_t ended{};
        // WNOWAIT leaves the ended child to be reaped, so `wait` can still collect its status.
        // With WNOHANG the call also returns 0 while the child runs, and `si_pid` staying 0 tells
        // that case apart.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == pid_) {
            // Read once more: the program may have written its last bytes between the look above
            // and its end.
            return done(streams_.read("output"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // how often the file is read
    }
    return true;
}

ProgramRun StartedProgram::wait()
{
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The number may be given to another process once reaped, so the destructor must not signal
    // it.
    pid_ = -1;
    ProgramRun run;
    run.output = streams_.read("output");
    run.errors = streams_.read("errors");
    // Just one of the two is set: a program killed by SIGKILL gives signal 9 and keeps the exit
    // status -1.
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

ProgramRun run_program(const std::filesystem::path& directory, std::string_view input,
                       const std::map<std::string, std::string>& environment)
{
    // The temporary lives to the end of the statement, so its stream files are still there when
    // `wait` reads them.
    return StartedProgram(directory, input, environment).wait();
}

ProgramRun run_program_with_arguments(const std::filesystem::path& directory,
                                      const std::vector<std::string>& arguments,
                                      std::string_view input)
{
    return StartedProgram(directory, input, {}, arguments).wait();
}

namespace {

// A run in a session of its own with standard input from a file and standard output on a
// pipe, of which `bytes_to_read` are read before the reader goes away (all, when npos).
ProgramRun run_on_a_pipe(const std::filesystem::path& directory, std::string_view input,
                         std::optional<rlim_t> file_size_limit, std::size_t bytes_to_read,
                         int pipe_size, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>("stratto")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    TempDirectory streams;
    streams.write("input", input);
    const std::string input_path = (streams.path() / "input").string();
    int output[2];
    // Standard error is a pipe too, which the size limit does not cut; its one line fits.
    int errors[2];
    if (::pipe(output) != 0 || ::pipe(errors) != 0) throw std::runtime_error("pipe");
    if (pipe_size > 0) ::fcntl(output[1], F_SETPIPE_SZ, pipe_size);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The child drops its copies of the read ends, or its writes would still find a reader after
    // the parent left. The parent drops the write ends, or its reads would never see the end of
    // the output.
    if (pid == 0) {
        ::setsid();
        const int in = ::open(input_path.c_str(), O_RDONLY);
        if (::chdir(directory.c_str()) != 0 || in < 0) ::_exit(126);
        // Both the limit and the ignored signal survive execv, so they hold for the program
        // itself.
        if (file_size_limit) {
            const rlimit limit{*file_size_limit, *file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::dup2(in, 0);
        ::dup2(output[1], 1);
        ::dup2(errors[1], 2);
        ::close(output[0]);
        ::close(output[1]);
        ::close(errors[0]);
        ::close(errors[1]);
        ::execv(STRATTO_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(errors[1]);
    ProgramRun run;
    char bytes[65536];
    // With 70000 bytes to read, the first read asks for 65536 and later ones for no more than what
    // remains. With npos the loop runs until the end of the output.
    while (run.output.size() < bytes_to_read) {
        const ssize_t got =
            ::read(output[0], bytes, std::min(sizeof bytes, bytes_to_read - run.output.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.output.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    // Waited for only after the read end is closed: a program blocked on a full pipe is woken by
    // that and can end.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    for (;;) {
        const ssize_t got = ::read(errors[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.errors.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(errors[0]);
    return run;
}

}  // namespace

ProgramRun run_program_with_file_limit(const std::filesystem::path& directory,
                                       std::string_view input, std::size_t file_size_limit)
{
    return run_on_a_pipe(directory, input, file_size_limit, std::string::npos, 0, {});
}

ProgramRun run_program_with_leaving_reader(const std::filesystem::path& directory,
                                           std::string_view input, std::size_t bytes_to_read,
                                           const std::vector<std::string>& arguments)
{
    return run_on_a_pipe(directory, input, std::nullopt, bytes_to_read, 4096, arguments);
}

}  // namespace stratto::test
