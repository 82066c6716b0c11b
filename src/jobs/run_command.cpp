// SPDX-License-Identifier: MIT
#include "jobs/run_command.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "failures/failure.h"
#include "failures/process_end.h"
#include "system/calls.h"
#include "system/terminal_device.h"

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

// Whether every process of process group `group` has stopped: a process that has not may yet
// change the terminal's modes, or stop only after it has been told to go on.
bool group_stopped(pid_t group)
{
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return true;
    bool stopped = true;
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        std::FILE* stat = std::fopen(path, "re");
        if (stat == nullptr) continue;
        char line[512];
        const bool got = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        const char* after_name = got ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        int parent = 0;
        int process_group = 0;
        if (after_name == nullptr ||
            std::sscanf(after_name, ") %c %d %d", &state, &parent, &process_group) != 3)
            continue;
        if (process_group == group && state != 'T' && state != 'Z' && state != 'X') {
            stopped = false;
            break;
        }
    }
    ::closedir(processes);
    return stopped;
}

// How long the command's group has to end by a fatal signal passed on to it (a pager puts the
// terminal back first) before it is killed: the program must end soon after the signal.
constexpr auto signal_grace = std::chrono::milliseconds(50);

// The command runs as a job of its own process group, so that a signal that ends the program
// ends all of the command's processes too (the shell, the listing, the pager), and nothing
// else of the caller's. While it runs, that group has the terminal, as a shell would give it.
class CommandJob {
public:
    // The display's own descriptor, opened once for the whole run.
    CommandJob() : terminal_(terminal_device().fd), have_modes_(terminal_device().have_found)
    {
        // Only a program that has the terminal gives it away.
        if (terminal_ >= 0 && ::tcgetpgrp(terminal_) != ::getpgrp()) terminal_ = -1;
    }
    ~CommandJob() { take_terminal(); }
    CommandJob(const CommandJob&) = delete;
    CommandJob& operator=(const CommandJob&) = delete;

    // Only while the program has it: put in the background meanwhile, it must not take the
    // terminal from the shell.
    [[nodiscard]] bool has_terminal() const
    {
        return terminal_ >= 0 && ::tcgetpgrp(terminal_) == ::getpgrp();
    }
    // The command's group gets the terminal before the command runs: a pager that set its
    // modes from the background first would be stopped where the program cannot see it.
    void give_terminal_at_start(posix_spawn_file_actions_t& actions)
    {
        giving_ =
            has_terminal() && posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal_) == 0;
    }
    void started(pid_t child)
    {
        if (giving_) given_ = child;
    }
    void give_terminal(pid_t group)
    {
        if (has_terminal() && ::tcsetpgrp(terminal_, group) == 0) given_ = group;
    }
    // Back from the command's group, or from no group when it has ended; never from the shell
    // that took it meanwhile. A process group in the background that takes the terminal is
    // sent SIGTTOU unless the signal is blocked.
    void take_terminal() const
    {
        if (terminal_ < 0 || given_ == 0) return;
        const pid_t holder = ::tcgetpgrp(terminal_);
        if (holder != given_ && !(holder > 0 && ::kill(-holder, 0) != 0 && errno == ESRCH)) return;
        const OutputStopBlocked not_stopped;
        ::tcsetpgrp(terminal_, ::getpgrp());
    }

    // Waits for the command's end; a fatal signal noted meanwhile is passed on to the group, and
    // a group that outlives it for long is ended for good.
    void wait(pid_t child)
    {
        using Clock = std::chrono::steady_clock;
        bool killed = false;
        Clock::time_point until = Clock::time_point::min();  // a fatal signal comes back at once
        for (;;) {
            if (pending_fatal_signal != 0 && !signal_passed_on_) {
                ::kill(-child, pending_fatal_signal);
                ::kill(-child, SIGCONT);  // a stopped process takes it only when it goes on
                signal_passed_on_ = true;
                until = Clock::now() + signal_grace;
            }
            int status = 0;
            const pid_t got = wait_for_child(child, status, until);
            if (got == 0) {
                // A fatal signal: passed on at the top, or outlived.
                if (signal_passed_on_ && !killed) {
                    ::kill(-child, SIGKILL);
                    killed = true;
                    until = Clock::time_point::max();
                }
                continue;
            }
            if (got < 0 || !WIFSTOPPED(status)) return;
            // Stopped from the keyboard (Ctrl+Z in the pager), the program stops with it; reaching
            // for the terminal, the command gets it if the program has it (the shell hands it
            // back to the program when it goes on), else the program stops as a job in the
            // background does.
            const int stop = WSTOPSIG(status);
            const bool from_keyboard = stop != SIGTTIN && stop != SIGTTOU;
            if (!signal_passed_on_ && (from_keyboard || !has_terminal())) {
                // The shell may stop first, the pager only after it has put its modes back; a
                // pager that takes the signal only with its next key is not waited for long. A
                // fatal signal ends the wait, and is passed on to the group at the top.
                try {
                    for (int look = 0; look < 100 && !group_stopped(child); ++look) pause_for(5);
                } catch (const EndNow&) {
                    continue;
                }
                take_terminal();
                // As a shell does for a job: the terminal as it was found while the program is
                // stopped, and the command's own modes again when it goes on.
                termios command_modes{};
                const bool keep =
                    from_keyboard && have_modes_ && ::tcgetattr(terminal_, &command_modes) == 0;
                if (keep) put_found_modes_back(TCSANOW);
                std::raise(from_keyboard ? SIGTSTP : stop);
                if (keep) ::tcsetattr(terminal_, TCSANOW, &command_modes);
                // Still in the background (a group no shell can stop): the command would only
                // stop again at once, so it waits, stopped, like the program.
                if (!from_keyboard && !has_terminal()) continue;
            }
            give_terminal(child);
            ::kill(-child, SIGCONT);
        }
    }

private:
    int terminal_;
    bool have_modes_;  // the modes the terminal was found in, to put back while stopped
    bool giving_ = false;
    pid_t given_ = 0;  // the group the terminal was given to
    bool signal_passed_on_ = false;
};

}  // namespace

CommandLine command_line(const char* comspec, const Text& command)
{
    const std::string interpreter = comspec != nullptr ? comspec : "/bin/sh";
    if (ends_in_sh(interpreter)) return {interpreter, "-c", posix_form(command)};
    return {interpreter, "/C", command};
}

CommandLine command_line(const Text& command)
{
    return command_line(std::getenv("COMSPEC"), command);
}

int run_command(const CommandLine& line)
{
    std::array<char*, std::tuple_size_v<CommandLine> + 1> argv{};
    for (std::size_t at = 0; at < line.size(); ++at) argv[at] = const_cast<char*>(line[at].c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    give_child_default_signals(attributes);

    int error;
    {
        InterruptsIgnored ignored;
        CommandJob job;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        job.give_terminal_at_start(actions);
        pid_t child = 0;
        error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error == 0) {
            job.started(child);
            job.wait(child);
        }
    }
    posix_spawnattr_destroy(&attributes);
    return error;
}

void raise_not_started(const CommandLine& line, int error)
{
    if (error == ENOMEM || error == EAGAIN)
        raise_failure(failure::out_of_memory, line[0], "cannot be started", error);
    raise_failure(failure::file_not_found, line[0], "cannot be started", error);
}

}  // namespace stratto
