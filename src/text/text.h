// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace stratto {

// Every prompt, answer, line and message: bytes in code page 437, compared byte by byte.
using Text = std::string;

// The upper case of a-z; every other byte, a code page 437 letter above 127 too, keeps its code.
constexpr char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace stratto
