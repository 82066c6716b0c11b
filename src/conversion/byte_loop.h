// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <span>

#include "conversion/conversion_rule.h"

namespace stratto {

// The bytes that only join the line, one at a time: from the first byte on, while no byte
// flushes the line, the kept ones join it. Returns how many bytes it used; the next one
// flushes. Every byte is stored at the line's end before the keep test counts it, so the line
// needs a byte of room past its 79th. The first byte does not come directly after a CR.
inline std::size_t keep_one_by_one(const LineRule& rule, std::span<const unsigned char> bytes,
                                   char* line, std::size_t& line_length)
{
    // A local count: the line's bytes could alias one kept behind a reference.
    std::size_t length = line_length;
    std::size_t at_byte = 0;
    const unsigned char second = second_line_break(rule);
    for (; at_byte < bytes.size(); ++at_byte) {
        const unsigned char next_byte = bytes[at_byte];
        if (flushes(length, next_byte, second)) break;
        // Stored always, counted only when kept: no branch on the byte.
        line[length] = static_cast<char>(next_byte);
        length += printable_set[next_byte];
    }
    line_length = length;
    return at_byte;
}

}  // namespace stratto
