// SPDX-License-Identifier: MIT
#include "failures/fatal_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "failures/process_end.h"

namespace stratto {

volatile std::sig_atomic_t pending_fatal_signal = 0;

namespace {

int signal_pipe[2] = {-1, -1};

// The first one counts: the process ends by the signal that asked first. The byte in the
// pipe wakes a wait that began after the flag was last looked at.
extern "C" void note_fatal_signal(int signal)
{
    const int saved_errno = errno;
    if (pending_fatal_signal == 0) pending_fatal_signal = signal;
    if (signal_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = write(signal_pipe[1], "!", 1);
    }
    errno = saved_errno;
}

}  // namespace

void install_fatal_signal_handlers()
{
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = note_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read must return so the signal is noticed
    // Every signal whose default action ends the process, but for the crashes (the terminal
    // library puts the terminal back before their default action: nothing else is safe then),
    // SIGPIPE (a closed output is an error of the write) and SIGXFSZ (a full medium).
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT}) {
        sigaction(signal, &action, nullptr);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
}

int fatal_signal_descriptor() { return signal_pipe[0]; }

void end_for_fatal_signal() { throw EndNow{pending_fatal_signal}; }

namespace {

// What `fd` takes at once. A descriptor the program opened itself is non-blocking already; on
// any other a write would wait for room, so only what poll promises goes: a pipe or a FIFO that
// shows POLLOUT takes PIPE_BUF bytes without waiting, a file always takes everything.
void write_without_blocking(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        pollfd look{fd, POLLOUT, 0};
        if (::poll(&look, 1, 0) != 1 || (look.revents & POLLOUT) == 0) return;
        const ssize_t written = ::write(fd, bytes, std::min<std::size_t>(count, PIPE_BUF));
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// poll over `looks` and the signal pipe, which rides along in one slot more than the caller's.
int poll_with_signal_pipe(std::span<pollfd> looks, int timeout_ms)
{
    constexpr std::size_t most_looks = 7;
    pollfd all[most_looks + 1];
    const std::size_t count = std::min(looks.size(), most_looks);
    std::copy_n(looks.begin(), count, all);
    all[count] = {fatal_signal_descriptor(), POLLIN, 0};
    const int ready = ::poll(all, count + 1, timeout_ms);
    int of_the_callers = 0;
    for (std::size_t i = 0; i < count; ++i) {
        looks[i].revents = ready > 0 ? all[i].revents : short{0};
        if (looks[i].revents != 0) ++of_the_callers;
    }
    return of_the_callers;
}

}  // namespace

int wait_for(std::span<pollfd> looks, int timeout_ms)
{
    end_if_fatal_signal();
    const int ready = poll_with_signal_pipe(looks, timeout_ms);
    end_if_fatal_signal();
    return ready;
}

WriteOutcome write_whole(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        // Looked at before every write: a signal that cut the last one short (EINTR, or a
        // partial count that moved data already) must not be followed by a write that waits.
        if (pending_fatal_signal != 0) {
            write_without_blocking(fd, bytes, count);
            return {0, true};
        }
        const ssize_t written = ::write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            return {-1, false};
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd room{fd, POLLOUT, 0};
            poll_with_signal_pipe({&room, 1}, -1);  // a signal is looked at on the next pass
        } else if (errno != EINTR) {
            return {errno, false};
        }
    }
    return {};
}

}  // namespace stratto
