// SPDX-License-Identifier: MIT
#include "converter/run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "console/console.h"
#include "failures/failure.h"
#include "failures/fatal_signal.h"

extern char** environ;

namespace stratto {

namespace {

// The listing pauses per screenful only while it writes to a terminal. Into a pipe ls writes
// names as they are, so -q: a control character in a name is shown as '?', never sent to the
// terminal to act on it.
constexpr std::string_view posix_directory_listing =
    "if [ -t 1 ]; then ls -l -q | more -e; else ls -l -q; fi";

std::string posix_form(const Text& command)
{
    if (command == "dir /p") return std::string(posix_directory_listing);
    return command;
}

bool ends_in_sh(const std::string& path) { return path.size() >= 2 && path.ends_with("sh"); }

// Like system(3): while the command has the terminal, its Ctrl+C and Ctrl+\ are its own.
class InterruptsIgnored {
public:
    InterruptsIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &saved_interrupt_);
        sigaction(SIGQUIT, &ignore, &saved_quit_);
    }
    ~InterruptsIgnored()
    {
        sigaction(SIGINT, &saved_interrupt_, nullptr);
        sigaction(SIGQUIT, &saved_quit_, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

private:
    struct sigaction saved_interrupt_ {};
    struct sigaction saved_quit_ {};
};

// The command runs as a job of its own process group, so that a signal that ends the program
// ends all of the command's processes too (the shell, the listing, the pager), and nothing
// else of the caller's. While it runs, that group has the terminal, as a shell would give it.
class CommandJob {
public:
    CommandJob() : terminal_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // Only a program that has the terminal gives it away.
        if (terminal_ >= 0 && ::tcgetpgrp(terminal_) != ::getpgrp()) {
            ::close(terminal_);
            terminal_ = -1;
        }
    }
    ~CommandJob()
    {
        take_terminal();
        if (terminal_ >= 0) ::close(terminal_);
    }
    CommandJob(const CommandJob&) = delete;
    CommandJob& operator=(const CommandJob&) = delete;

    void give_terminal(pid_t group) const
    {
        if (terminal_ >= 0) ::tcsetpgrp(terminal_, group);
    }
    // A process group in the background that takes the terminal is sent SIGTTOU unless the
    // signal is blocked.
    void take_terminal() const
    {
        if (terminal_ < 0) return;
        sigset_t output_stop;
        sigset_t saved;
        sigemptyset(&output_stop);
        sigaddset(&output_stop, SIGTTOU);
        sigprocmask(SIG_BLOCK, &output_stop, &saved);
        ::tcsetpgrp(terminal_, ::getpgrp());
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }

    // Waits for the command's end; a fatal signal noted meanwhile is passed on to the group.
    void wait(pid_t child) const
    {
        bool ended = false;
        for (;;) {
            if (pending_fatal_signal != 0 && !ended) {
                ::kill(-child, pending_fatal_signal);
                ::kill(-child, SIGCONT);  // a stopped process takes it only when it goes on
                ended = true;
            }
            int status = 0;
            const pid_t got = ::waitpid(child, &status, WUNTRACED);
            if (got < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (!WIFSTOPPED(status)) return;
            const int stop = WSTOPSIG(status);
            if (stop != SIGTTIN && stop != SIGTTOU && !ended) {
                // Stopped from the keyboard (Ctrl+Z in the pager): the program stops with it.
                take_terminal();
                std::raise(SIGTSTP);
            }
            // Going on again, or reaching for a terminal that the shell handed back to the
            // program when it went on: the command has the terminal again.
            give_terminal(child);
            ::kill(-child, SIGCONT);
        }
    }

private:
    int terminal_;
};

}  // namespace

std::vector<std::string> command_line(const char* comspec, const Text& command)
{
    const std::string interpreter = comspec != nullptr ? comspec : "/bin/sh";
    if (ends_in_sh(interpreter)) return {interpreter, "-c", posix_form(command)};
    return {interpreter, "/C", command};
}

void run_command(const Text& command, Console& console)
{
    const std::vector<std::string> arguments = command_line(std::getenv("COMSPEC"), command);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The command starts with the signal dispositions a shell would give it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    console.hand_over();
    int error;
    {
        InterruptsIgnored ignored;
        const CommandJob job;
        pid_t child = 0;
        error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
        if (error == 0) {
            job.give_terminal(child);
            job.wait(child);
        }
    }
    posix_spawnattr_destroy(&attributes);
    console.take_back();
    end_if_fatal_signal();
    if (error == ENOMEM || error == EAGAIN) raise_failure(failure::out_of_memory);
    if (error != 0) raise_failure(failure::file_not_found);
}

}  // namespace stratto
