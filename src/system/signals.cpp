// SPDX-License-Identifier: MIT
#include "system/signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "failures/failure.h"
#include "failures/process_end.h"

namespace stratto {

volatile std::sig_atomic_t pending_fatal_signal = 0;

namespace {

// Non-blocking both ends: a handler never waits to write, and a drain stops when it is empty.
int wake_pipe[2] = {-1, -1};

}  // namespace

int wake_pipe_reader() { return wake_pipe[0]; }

void drain_wake_pipe()
{
    char bytes[64];
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {}
}

namespace {

// How often a blocking call is cut short once a fatal signal has come. A signal may land just
// after the last look at it and just before a call that then blocks (a write to a pipe nobody
// reads, the wait for the listing): whatever the call, it returns within this time (EINTR or
// a short count), and the look after it ends the run.
constexpr suseconds_t interrupt_interval_us = 5000;

// The first one counts: the process ends by the signal that asked first. From then on the
// timer's SIGALRM, one of the fatal set, comes back here every interval until the process ends.
extern "C" void note_fatal_signal(int signal)
{
    const int saved_errno = errno;
    if (pending_fatal_signal == 0) {
        pending_fatal_signal = signal;
        const itimerval every{{0, interrupt_interval_us}, {0, interrupt_interval_us}};
        setitimer(ITIMER_REAL, &every, nullptr);  // one system call: safe in a handler
    }
    wake_waits();
    errno = saved_errno;
}

}  // namespace

void install_fatal_signal_handlers()
{
    // Without it a signal could come unseen while a wait begins: the start ends instead.
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        raise_failure(failure::too_many_files, "pipe", errno);
    }
    // Every signal whose default action ends the process, but for the crashes (the terminal
    // library puts the terminal back before their default action: nothing else is safe then),
    // SIGPIPE (a closed output is an error of the write) and SIGXFSZ (a full medium).
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT}) {
        sigaddset(&fatal, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&fatal, signal);
    struct sigaction action {};
    action.sa_handler = note_fatal_signal;
    // One at a time: of two that come at once, the one the kernel hands over first is noted
    // first, not the one whose handler would run inside the other's.
    action.sa_mask = fatal;
    action.sa_flags = 0;  // no SA_RESTART: a blocked call must return so the signal is noticed
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&fatal, signal) == 1) sigaction(signal, &action, nullptr);
    }
}

void wake_waits()
{
    if (wake_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], "!", 1);
    }
}

void end_for_fatal_signal() { throw EndNow{pending_fatal_signal}; }

}  // namespace stratto
