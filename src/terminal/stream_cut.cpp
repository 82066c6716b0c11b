// SPDX-License-Identifier: MIT
#include "terminal/stream_cut.h"

#include <algorithm>

namespace stratto {

namespace {

// The length can reach past the end of `bytes` when the last unit is incomplete; next_cut clamps
// it.
std::size_t unit_length(std::string_view bytes, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1b) {
        if (at + 1 >= bytes.size() || bytes[at + 1] != '[') return 2;
        std::size_t length = 2;
        while (at + length < bytes.size() && bytes[at + length] >= 0x20 &&
               bytes[at + length] <= 0x3f)
            ++length;
        // Counts the final byte: for ESC [ 6 n the loop stops at n with length 3, so the unit is
        // 4.
        return length + 1;
    }
    if (byte >= 0xf0) return 4;
    if (byte >= 0xe0) return 3;
    if (byte >= 0xc0) return 2;
    return 1;
}

}  // namespace

std::size_t next_cut(std::string_view bytes, std::size_t from, std::size_t at)
{
    while (from < at && from < bytes.size()) from += unit_length(bytes, from);
    // With `from` already at or past `at`, no unit is skipped.
    return std::min(from, bytes.size());
}

}  // namespace stratto
