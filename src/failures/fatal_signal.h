// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>

namespace stratto {

// The fatal signal that has arrived and not been acted on yet, 0 for none.
extern volatile std::sig_atomic_t pending_fatal_signal;

// The signals that would end the process (SIGTERM, SIGHUP, SIGUSR1 and the like) only note
// the signal: the program notices it where it waits or polls and ends through the ordinary
// ending, so every channel is closed, and then by the signal's default action.
void install_fatal_signal_handlers();

// Readable once a fatal signal has arrived: a wait that polls it too cannot miss a signal
// that comes between the last look at the flag and the start of the wait. -1 before the
// handlers are installed.
int fatal_signal_descriptor();

[[noreturn]] void end_for_fatal_signal();

// Throws EndNow when a fatal signal has arrived. Inline: the key poll asks at every line.
inline void end_if_fatal_signal()
{
    if (pending_fatal_signal != 0) end_for_fatal_signal();
}

}  // namespace stratto
