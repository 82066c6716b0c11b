// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>

#include "text/text.h"

namespace stratto {

// An interpreter and its two arguments.
using CommandLine = std::array<std::string, 3>;

// The interpreter and its arguments for a command text: COMSPEC or /bin/sh; an interpreter
// whose name ends in "sh" gets -c and the command's POSIX form, any other /C and the text.
CommandLine command_line(const char* comspec, const Text& command);
// The same with the interpreter the environment names.
CommandLine command_line(const Text& command);

// Runs `line` as a job of its own process group, on the terminal the caller has handed over,
// and waits for its end; its exit status is not looked at, and a fatal signal noted meanwhile
// ends it too. Returns 0 when it could start, else the error of its start.
int run_command(const CommandLine& line);

// Fails with 53, or 7 when memory was short, for a command line that could not start.
[[noreturn]] void raise_not_started(const CommandLine& line, int error);

}  // namespace stratto
