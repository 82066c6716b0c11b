// SPDX-License-Identifier: MIT
#include "conversion/block_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#include "conversion/conversion_rule.h"
#include "conversion/pack_shuffles.h"

namespace stratto {

// Turns each sixteen-byte group into one mask of kept bytes and one of line ends, then shuffles
// the kept bytes together onto the line. The rule picks one of two loops up front, so no group
// tests it again. The flag is set during static initialisation and must be true before the scan
// runs, since the loop uses those instructions unchecked.
const bool has_group_scan = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}();

namespace {

template <bool lf_ends_lines>
__attribute__((target("ssse3,popcnt"))) std::size_t
keep_groups_of(std::span<const unsigned char> bytes, char* line, std::size_t& line_length)
{
    std::size_t length = line_length;
    std::size_t at_byte = 0;
    const __m128i below_kept = _mm_set1_epi8(first_kept - 1);
    const __m128i above_kept = _mm_set1_epi8(last_kept + 1);
    const __m128i carriage_return = _mm_set1_epi8(line_break);
    const __m128i line_feed_bytes = _mm_set1_epi8(line_feed);
    // A load never reads past the input, and the subtraction cannot wrap: at_byte grows by at most
    // the 16 just checked.
    while (bytes.size() - at_byte >= 16) {
        const __m128i group =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at_byte));
        // Signed bytes: 128..255 are negative, so "above 31 and not 127" is 32..126.
        const __m128i printable =
            _mm_andnot_si128(_mm_cmpeq_epi8(group, above_kept), _mm_cmpgt_epi8(group, below_kept));
        auto kept = static_cast<unsigned>(_mm_movemask_epi8(printable));
        __m128i ends = _mm_cmpeq_epi8(group, carriage_return);
        if constexpr (lf_ends_lines) {
            // The scan stops at the first line end, so no LF it looks at comes directly after a
            // CR.
            ends = _mm_or_si128(ends, _mm_cmpeq_epi8(group, line_feed_bytes));
        }
        const auto returns = static_cast<unsigned>(_mm_movemask_epi8(ends));
        std::size_t used = 16;
        if (returns != 0) {
            used = static_cast<std::size_t>(__builtin_ctz(returns));
            // With the first line end at index 5, the mask is 0b11111, so bytes after it are not
            // kept; at index 0 nothing is.
            kept &= (1u << used) - 1;
        }
        const unsigned low = kept & 0xFF;
        const unsigned high = kept >> 8;
        const auto low_count = static_cast<std::size_t>(__builtin_popcount(low));
        const auto count = low_count + static_cast<std::size_t>(__builtin_popcount(high));
        // Tested before any store: 70 held plus 9 kept makes 79, so the group is left unused and
        // at_byte still points at its start.
        if (length + count >= max_line) break;
        // Both halves loaded straight into one register.
        const __m128i shuffle = _mm_castpd_si128(_mm_loadh_pd(
            _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_low[low]))),
            reinterpret_cast<const double*>(&pack_high[high])));
        const __m128i packed = _mm_shuffle_epi8(group, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + length), packed);
        // Must follow the first store: with 3 kept in the low half, it overwrites the five filler
        // bytes that store left.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + length + low_count),
                         _mm_unpackhi_epi64(packed, packed));
        length += count;
        at_byte += used;
        // The line end itself is not counted as used, so the caller meets it next and flushes.
        if (used != 16) break;
    }
    line_length = length;
    return at_byte;
}

}  // namespace

std::size_t keep_groups(const LineRule& rule, std::span<const unsigned char> bytes, char* line,
                        std::size_t& line_length)
{
    if (rule.line_feeds) return keep_groups_of<true>(bytes, line, line_length);
    return keep_groups_of<false>(bytes, line, line_length);
}

}  // namespace stratto

#endif
