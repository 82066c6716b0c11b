// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace stratto {

// The program's work takes no arguments; any that are given are answered here, before
// anything else of the process is touched. Nothing when there are none; otherwise the exit
// status.
std::optional<int> answer_arguments(int argc, const char* const* argv);

}  // namespace stratto
