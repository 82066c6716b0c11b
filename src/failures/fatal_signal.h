// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>

namespace stratto {

// The fatal signal that has arrived and not been acted on yet, 0 for none.
extern volatile std::sig_atomic_t pending_fatal_signal;

// SIGTERM, SIGHUP, SIGINT and SIGQUIT only note the signal: the program notices it where it
// waits or polls and ends through the ordinary ending, so every channel is closed.
void install_fatal_signal_handlers();

[[noreturn]] void end_for_fatal_signal();

// Throws EndNow when a fatal signal has arrived. Inline: the key poll asks at every line.
inline void end_if_fatal_signal()
{
    if (pending_fatal_signal != 0) end_for_fatal_signal();
}

}  // namespace stratto
