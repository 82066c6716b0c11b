// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "failures/failure.h"

namespace stratto {

// Thrown where the program must end at once like a normal end (standard input ended under the
// key poll, standard output closed, a fatal signal): the dialogue or the filter takes it to
// `end_process`.
struct EndNow {
    int signal = 0;  // the signal that asked for the end, 0 for none
};

// Thrown by `end_process` once the ending is done; unwinds to `main`, which puts the terminal
// back and ends with `status`, or by the signal's default action.
struct ProcessEnd {
    int signal = 0;
    int status = 0;  // exit_status::failure when a failure was raised during the run
    // The first failure's cause, for the line standard error gets once the terminal is back;
    // nullptr when nothing failed.
    std::shared_ptr<const FailureCause> cause;
    // A run cut short that is no failure of its own, the break key (Ctrl+C at a prompt: SIGINT) or
    // a reader of standard output gone away (SIGPIPE), ends by this signal once the line is
    // written: a shell then sees the stop as it would see it in any other program.
    int signal_after_line = 0;
};

}  // namespace stratto
