// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>

namespace stratto {

// The fatal signal that has arrived and not been acted on yet, 0 for none.
extern volatile std::sig_atomic_t pending_fatal_signal;

// The signals that would end the process (SIGTERM, SIGHUP, SIGUSR1 and the like) only note
// the signal: the program notices it where it waits or polls and ends through the ordinary
// ending, so every channel is closed, and then by the signal's default action. Failure 67, with
// the pipe's cause, when the wake pipe cannot be made.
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

// Throws EndNow when a fatal signal has arrived. Inline: the key poll asks at every line.
inline void end_if_fatal_signal()
{
    if (pending_fatal_signal != 0) end_for_fatal_signal();
}

}  // namespace stratto
