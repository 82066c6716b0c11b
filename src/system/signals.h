// SPDX-License-Identifier: MIT
#pragma once

#include <spawn.h>

#include <csignal>

namespace stratto {

// The fatal signal that has arrived and not been acted on yet, 0 for none.
extern volatile std::sig_atomic_t pending_fatal_signal;

// SIGPIPE ignored (a reader that goes away is an error of the write) and SIGXFSZ too (a write
// past the file size limit fails with EFBIG, the full medium). The signals that would end the
// process (SIGTERM, SIGHUP, SIGUSR1 and the like) only note the signal: the program notices it
// where it waits or polls and ends through the ordinary ending, so every channel is closed, and
// then by the signal's default action. Failure 67, with the pipe's cause, when the wake pipe cannot
// be made.
void install_fatal_signal_handlers();

// Wakes the wait under way, if any, through the one pipe every wait polls: for the handlers of
// the other signals a wait must notice (a resize, a continue), which set a flag of their own
// first. A wait that polls the pipe cannot sleep through a signal that comes between its last
// look at the flags and the start of its poll. Async-signal-safe.
void wake_waits();

// The wake pipe's reading end, which every wait polls, and its emptying once it woke one.
int wake_pipe_reader();
void drain_wake_pipe();

[[noreturn]] void end_for_fatal_signal();

// ---- What every other signal does: set here and nowhere else ---------------------------------

// The handlers of the signals the terminal answers, with what only it knows: a crash puts the
// terminal back, a resize and a continue are noted, a stop puts the terminal back first.
struct TerminalSignalHandlers {
    void (*crash)(int);
    void (*resize)(int);
    void (*stop)(int);
    void (*resume)(int);
};

// For as long as the terminal is open; the removal puts back what was there before.
void install_terminal_signal_handlers(const TerminalSignalHandlers& handlers);
void remove_terminal_signal_handlers();

// The process ends by `signal`'s default action: the signal is set back to it, unblocked (one
// blocked from the start would only wait, and the process would end as a success) and raised.
void end_by_default_action(int signal);

// From a crash handler: the crash again by its default action, which ends the process.
// Async-signal-safe.
void crash_by_default_action(int signal);

// From the stop handler: the stop by its default action, at once, even in the middle of a
// blocking call. Returns once the process goes on, or at once in a process group that no shell
// controls, whose stop the kernel drops. Async-signal-safe.
void stop_by_default_action();

// While the listing has the terminal its Ctrl+C and Ctrl+\ are its own, as under system(3).
class InterruptsIgnored {
public:
    InterruptsIgnored();
    ~InterruptsIgnored();
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

private:
    struct sigaction saved_interrupt_ {};
    struct sigaction saved_quit_ {};
};

// For as long as it lives SIGTTOU is blocked: a process group in the background that takes the
// terminal back is sent it, and would be stopped, unless it is.
class OutputStopBlocked {
public:
    OutputStopBlocked();
    ~OutputStopBlocked();
    OutputStopBlocked(const OutputStopBlocked&) = delete;
    OutputStopBlocked& operator=(const OutputStopBlocked&) = delete;

private:
    sigset_t saved_{};
};

// The listing's command starts as a shell would start it: every signal the program ignores or
// catches at its default action (SIGPIPE too, so that a pager quit early ends the listing), and
// none blocked.
void give_child_default_signals(posix_spawnattr_t& attributes);

// Throws EndNow when a fatal signal has arrived. Inline: the key poll asks at every line.
inline void end_if_fatal_signal()
{
    if (pending_fatal_signal != 0) end_for_fatal_signal();
}

}  // namespace stratto
