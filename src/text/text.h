// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace stratto {

// Every prompt, answer, line and message: bytes in code page 437, compared byte by byte.
using Text = std::string;

inline constexpr std::size_t max_text_length = 32767;

}  // namespace stratto
