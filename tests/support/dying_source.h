// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace stratto::test {

// A source whose reads fail past its first block once `end` has been called: the command line
// of a process of its own (/proc/PID/cmdline), which reads as two lines, then more than a
// read-ahead block of bytes that keep nothing, and whose later reads fail (ESRCH) once the
// process has ended and been reaped. The process is a shell that stops itself, running a
// script whose name is a CR, so that its command line holds nothing but the lines.
class DyingSource {
public:
    DyingSource()
    {
        script_.write("\r", "kill -STOP $$\n");
        std::vector<std::string> arguments = {"prima riga", "\r", "seconda riga\r",
                                              std::string(70000, '\x01'), "ultima riga\r"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(script_.path().c_str()) == 0) ::execv("/bin/sh", argv.data());
            ::_exit(127);
        }
        // Stopped by itself: its command line is the one above, not this process's.
        int status = 0;
        if (pid_ > 0 && (::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status))) {
            pid_ = -1;
        }
    }
    ~DyingSource() { end(); }
    DyingSource(const DyingSource&) = delete;
    DyingSource& operator=(const DyingSource&) = delete;

    [[nodiscard]] bool made() const { return pid_ > 0; }
    [[nodiscard]] std::string path() const { return "/proc/" + std::to_string(pid_) + "/cmdline"; }
    void end()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    TempDirectory script_;
    pid_t pid_ = -1;
};

}  // namespace stratto::test
