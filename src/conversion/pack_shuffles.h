// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace stratto {

// For each mask of eight bytes, the places of its set bits in order: the byte shuffle that
// packs the kept bytes of the eight to the front.
inline constexpr std::array<std::uint64_t, 256> pack_low = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((mask & (1u << bit)) != 0) table[mask] |= std::uint64_t{bit} << (8 * slot++);
        }
    }
    return table;
}();

// The same for the high eight bytes of sixteen: their places counted from the sixteen's start.
inline constexpr std::array<std::uint64_t, 256> pack_high = [] {
    std::array<std::uint64_t, 256> table = pack_low;
    for (std::uint64_t& shuffle : table) shuffle += 0x0808080808080808ull;
    return table;
}();

}  // namespace stratto
