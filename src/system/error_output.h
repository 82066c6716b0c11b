// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "failures/failure.h"

namespace stratto {

// Every line the program writes to standard error goes through here. Each is written whole,
// once, to descriptor 2: nothing is done about a failing write, since standard error is where
// it would be said.
void write_standard_error(std::string_view lines);

// The failure's line (error_line).
void write_error_line(const FailureCause& cause);

// A refused command line's two lines (usage_error_lines).
void write_usage_error(std::string_view error);

}  // namespace stratto
