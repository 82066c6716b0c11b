// SPDX-License-Identifier: MIT
#include "rules/number_text.h"

#include <charconv>

namespace stratto {

Text number_text(std::int32_t value)
{
    // The magnitude as unsigned, so that -2147483648 keeps all its digits.
    const std::uint32_t magnitude =
        value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    Text text;
    text.reserve(12);
    text.push_back(value < 0 ? '-' : ' ');
    text.append(digits, end);
    text.push_back(' ');
    return text;
}

}  // namespace stratto
