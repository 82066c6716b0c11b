// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>

namespace stratto {

// A line in room that redirected output copies whole: the line at its start, anything behind
// it. A copy of fixed size has no branch on the line's length, which varies line by line.
inline constexpr std::size_t line_room = 96;
using LineRoom = std::array<char, line_room>;

}  // namespace stratto
