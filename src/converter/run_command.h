// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

namespace stratto {

class Console;

// The interpreter and its arguments for a command text: COMSPEC or /bin/sh; an interpreter
// whose name ends in "sh" gets -c and the command's POSIX form, any other /C and the text.
std::vector<std::string> command_line(const char* comspec, const Text& command);

// Hands the command to the interpreter on the program's console and waits for its end; its
// exit status is not looked at. Fails with 53 or 7 when the interpreter cannot be started.
void run_command(const Text& command, Console& console);

}  // namespace stratto
