// SPDX-License-Identifier: MIT
#include "failures/fatal_signal.h"

#include <initializer_list>

#include "failures/process_end.h"

namespace stratto {

volatile std::sig_atomic_t pending_fatal_signal = 0;

namespace {
extern "C" void note_fatal_signal(int signal) { pending_fatal_signal = signal; }
}  // namespace

void install_fatal_signal_handlers()
{
    struct sigaction action {};
    action.sa_handler = note_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read must return so the signal is noticed
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void end_for_fatal_signal() { throw EndNow{pending_fatal_signal}; }

}  // namespace stratto
