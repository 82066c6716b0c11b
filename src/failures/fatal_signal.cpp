// SPDX-License-Identifier: MIT
#include "failures/fatal_signal.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace stratto
