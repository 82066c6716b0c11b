// SPDX-License-Identifier: MIT
#include "system/terminal_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "failures/failure.h"
#include "system/calls.h"

namespace stratto {

namespace {

// Set once before any signal handler that reads it is installed, and cleared at the end.
TerminalDevice device;

int open_descriptor()
{
    // Non-blocking, so that a write the terminal cannot take yet waits in poll, where a fatal
    // signal ends the wait; only on a file description of the program's own, which nobody else
    // (the shell, a command run from the dialogue) shares.
    constexpr int own = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    const auto refuse_if_none_left = [](const char* what) {
        if (errno == EMFILE || errno == ENFILE) raise_failure(failure::too_many_files, what, errno);
    };
    const int fd = retry_interrupted([&] { return ::open("/dev/tty", own); });
    if (fd >= 0) {
        if (::isatty(fd) != 0) return fd;
        close_once(fd);
        return -1;
    }
    refuse_if_none_left("/dev/tty");
    for (int standard : {1, 0}) {
        if (::isatty(standard) == 0) continue;
        const char* name = ::ttyname(standard);
        const int opened =
            name != nullptr ? retry_interrupted([&] { return ::open(name, own); }) : -1;
        if (opened >= 0) return opened;
        if (name != nullptr) refuse_if_none_left(name);
        const int copy = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) refuse_if_none_left(standard == 1 ? "standard output" : "standard input");
        return copy;
    }
    return -1;
}

}  // namespace

int open_terminal_device()
{
    if (device.fd >= 0) return device.fd;
    const int fd = open_descriptor();
    if (fd < 0) return -1;
    TerminalDevice opened;
    opened.have_found = ::tcgetattr(fd, &opened.found) == 0;
    opened.fd = fd;
    device = opened;
    return fd;
}

void close_terminal_device()
{
    if (device.fd < 0) return;
    const int fd = device.fd;
    device = TerminalDevice{};
    close_once(fd);
}

const TerminalDevice& terminal_device() { return device; }

bool put_found_modes_back(int when)
{
    return device.fd >= 0 && device.have_found && ::tcsetattr(device.fd, when, &device.found) == 0;
}

}  // namespace stratto
