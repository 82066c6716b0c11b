// SPDX-License-Identifier: MIT
#include "converter/run_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "console/console.h"
#include "failures/failure.h"

extern char** environ;

namespace stratto {

namespace {

// The listing pauses per screenful only while it writes to a terminal.
constexpr std::string_view posix_directory_listing =
    "if [ -t 1 ]; then ls -l | more -e; else ls -l; fi";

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
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    console.hand_over();
    int error;
    {
        InterruptsIgnored ignored;
        pid_t child = 0;
        error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
        if (error == 0) {
            int status;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    posix_spawnattr_destroy(&attributes);
    console.take_back();
    if (error == ENOMEM || error == EAGAIN) raise_failure(failure::out_of_memory);
    if (error != 0) raise_failure(failure::file_not_found);
}

}  // namespace stratto
