// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <span>

#include "conversion/conversion_rule.h"

namespace stratto {

#if defined(__x86_64__)
// Whether this CPU has the byte shuffles the group scan needs.
extern const bool has_group_scan;

// The bytes that only join the line, sixteen at a time while no line end comes and the whole
// group leaves the line short of full; the rest is left to the byte loop. Stores up to eight
// bytes past the line's new end. The first byte does not come directly after a CR.
std::size_t keep_groups(const LineRule& rule, std::span<const unsigned char> bytes, char* line,
                        std::size_t& line_length);
#else
inline constexpr bool has_group_scan = false;
inline std::size_t keep_groups(const LineRule&, std::span<const unsigned char>, char*, std::size_t&)
{
    return 0;
}
#endif

}  // namespace stratto
