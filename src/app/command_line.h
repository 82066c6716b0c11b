// SPDX-License-Identifier: MIT
#pragma once

#include <variant>

#include "program/converter.h"

namespace stratto {

// The command line read before anything else of the process is touched: the answers it gives
// to the dialogue, or the exit status of a run that ends here (--help, --version, a usage
// error said on standard error).
std::variant<GivenAnswers, int> read_command_line(int argc, const char* const* argv);

}  // namespace stratto
