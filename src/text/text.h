// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace stratto {

// Every prompt, answer, line and message: bytes in code page 437, compared byte by byte.
using Text = std::string;

}  // namespace stratto
