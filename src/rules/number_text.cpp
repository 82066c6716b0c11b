// SPDX-License-Identifier: MIT
#include "rules/number_text.h"

#include <charconv>

namespace stratto {

Text number_text(std::int64_t value)
{
    // The magnitude as unsigned, so that the most negative value keeps all its digits.
    const std::uint64_t magnitude =
        value < 0 ? 0U - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    Text text;
    text.reserve(22);
    text.push_back(value < 0 ? '-' : ' ');
    text.append(digits, end);
    text.push_back(' ');
    return text;
}

}  // namespace stratto
