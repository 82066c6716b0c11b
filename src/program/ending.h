// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "failures/failure.h"
#include "failures/report.h"

namespace stratto {

class Console;
class ChannelTable;

// The process-wide failure state.
struct FailureState {
    FailureCode current_failure = 0;
    bool handling_failure = false;
    bool trap_armed = false;
    bool broken = false;  // the break key (Ctrl+C at a prompt) ended the run
    // The first failure raised during the run, trapped or reported, and nullptr while none
    // is: the process then ends with status 1 and this cause on standard error.
    std::shared_ptr<const FailureCause> first_failure;

    // Every failure raised is noted here, but the break key's (it is no failure).
    void note(const Failure& failed);
};

// What every ending of the run works on: the console it writes through, the channels it
// closes, and the failures raised so far.
struct RunState {
    Console& console;
    ChannelTable& channels;
    FailureState failures;
};

// A redirected standard output that failed, except for a reader gone away (a normal end), noted
// as a failure of the run.
void note_output_failure(RunState& run);
// The one ending: closes every channel, waits for a key after a report or the break key on a
// console, and unwinds to main by throwing ProcessEnd. `signal` is the fatal signal that
// asked for the end, passed on to main.
[[noreturn]] void end_process(RunState& run, int signal = 0);
// Prints the report of a failure no trap takes, then ends.
[[noreturn]] void report_failure(RunState& run, FailureCode code, Location location);
// The break key (Ctrl+C) at a prompt: "*Interruzione*" right after the typed text, then the end.
[[noreturn]] void take_break(RunState& run);

}  // namespace stratto
