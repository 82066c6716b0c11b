// SPDX-License-Identifier: MIT
#include "conversion/line_runs.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "conversion/conversion_rule.h"
#include "conversion/pack_shuffles.h"

namespace stratto {

namespace {

// The kept bytes of a group packed to `to`, in order; writes up to 32 bytes there.
__attribute__((target("avx2,popcnt"))) inline void pack(__m256i group, std::uint32_t mask, char* to)
{
    const unsigned m0 = mask & 0xFF;
    const unsigned m1 = (mask >> 8) & 0xFF;
    const unsigned m2 = (mask >> 16) & 0xFF;
    const unsigned m3 = mask >> 24;
    const __m256i shuffle = _mm256_setr_epi64x(
        static_cast<long long>(pack_low[m0]), static_cast<long long>(pack_high[m1]),
        static_cast<long long>(pack_low[m2]), static_cast<long long>(pack_high[m3]));
    const __m256i packed = _mm256_shuffle_epi8(group, shuffle);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    const auto c0 = static_cast<std::size_t>(__builtin_popcount(m0));
    const auto c1 = static_cast<std::size_t>(__builtin_popcount(m1));
    const auto c2 = static_cast<std::size_t>(__builtin_popcount(m2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c0), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c0 + c1), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c0 + c1 + c2), _mm_unpackhi_epi64(high, high));
}

__attribute__((target("avx2"))) inline void copy_32(char* to, const char* from)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

// The kept bytes packed aside from `taken` up to `before` go out, then a line end.
template <LineEnd line_end>
__attribute__((target("avx2"))) inline char* end_line(char* end, const char* aside,
                                                      std::size_t& taken, std::size_t before)
{
    copy_32(end, aside + taken);
    end += before - taken;
    taken = before;
    if constexpr (line_end == LineEnd::lf) {
        end[0] = '\n';
        return end + 1;
    } else {
        end[0] = '\r';
        end[1] = '\n';
        return end + 2;
    }
}

// For each mask of the CRs among eight bytes, the shuffle that writes the eight with a LF after
// every CR, from a register that holds them at 0 to 7 and LFs at 8 to 15.
alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 256> line_feed_shuffles = [] {
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (std::uint8_t byte = 0; byte < 8; ++byte) {
            table[mask][slot++] = byte;
            if ((mask >> byte & 1) != 0) table[mask][slot++] = 8;
        }
        while (slot < 16) table[mask][slot++] = 8;
    }
    return table;
}();

// A group in which no line fills: its kept bytes and line ends (CRs, and LFs with line feeds)
// packed eight source bytes at a time, each packed piece written out with its CRs and LFs made
// the output's line ends, with no branch on the bytes. Writes up to 16 bytes past the end it
// returns.
template <LineEnd line_end, bool lf_ends_lines>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) inline char*
write_lines(__m256i group, std::uint32_t taken, char* end)
{
    const __m128i line_feeds = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8(line_break);
    const __m128i halves[2] = {_mm256_castsi256_si128(group), _mm256_extracti128_si256(group, 1)};
    for (unsigned piece = 0; piece < 4; ++piece) {
        const unsigned mask = taken >> (8 * piece) & 0xFF;
        const std::uint64_t places = piece % 2 == 0 ? pack_low[mask] : pack_high[mask];
        __m128i packed =
            _mm_shuffle_epi8(halves[piece / 2], _mm_cvtsi64_si128(static_cast<long long>(places)));
        if constexpr (lf_ends_lines) {
            // Every byte packed is kept (32 and up) or a line end, so the larger of each and a
            // CR makes every LF a CR and leaves the rest.
            packed = _mm_max_epu8(packed, carriage_return);
        }
        const auto count = static_cast<unsigned>(__builtin_popcount(mask));
        if constexpr (line_end == LineEnd::lf) {
            // Each CR becomes the LF that ends its line, in place.
            const __m128i returns = _mm_cmpeq_epi8(packed, carriage_return);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(end),
                             _mm_blendv_epi8(packed, line_feeds, returns));
            end += count;
            continue;
        }
        const unsigned returns = _bzhi_u32(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(packed, carriage_return))),
            count);
        const __m128i shuffle =
            _mm_load_si128(reinterpret_cast<const __m128i*>(line_feed_shuffles[returns].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end),
                         _mm_shuffle_epi8(_mm_unpacklo_epi64(packed, line_feeds), shuffle));
        end += count + static_cast<unsigned>(__builtin_popcount(returns));
    }
    return end;
}

// The place of the `n`-th set bit of `bits` (from 1), which has at least n: the longest run of
// low bits that holds fewer, found by halving.
__attribute__((target("bmi2,popcnt"))) inline unsigned place_of_set_bit(std::uint32_t bits,
                                                                        std::size_t n)
{
    unsigned below = 0;
    for (unsigned step = 16; step != 0; step /= 2) {
        if (static_cast<std::size_t>(__builtin_popcount(_bzhi_u32(bits, below + step))) < n) {
            below += step;
        }
    }
    return below;
}

}  // namespace

const bool has_line_runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}();

namespace {

// A group with no line end that cannot fill the line is packed straight to the output, one with
// line ends whose lines cannot fill gets them as it is packed, and any other is packed aside and
// copied out between its flushes, which it finds from its masks.
template <LineEnd line_end, bool lf_ends_lines>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::size_t
convert_run(std::span<const unsigned char> bytes, LineRun& run, std::size_t max_lines,
            const char* limit)
{
    const __m256i below_kept = _mm256_set1_epi8(first_kept - 1);
    const __m256i above_kept = _mm256_set1_epi8(last_kept + 1);
    const __m256i carriage_return = _mm256_set1_epi8(line_break);
    const __m256i line_feed_bytes = _mm256_set1_epi8(line_feed);
    char* end = run.end;
    std::size_t length = run.length;
    std::size_t lines = run.lines;
    alignas(32) char aside[64] = {};
    // Pointers, not a count and a size: fewer values to keep in registers through the loop.
    const unsigned char* next = bytes.data();
    const unsigned char* const last_group = bytes.data() + (bytes.size() & ~std::size_t{31});
    std::uint32_t after_return = 0;  // the last byte of the group before was a CR
    for (; next != last_group && end <= limit; next += 32) {
        const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next));
        // Signed bytes: 128..255 are negative, so "above 31 and not 127" is 32..126.
        const auto keep = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(
            _mm256_cmpeq_epi8(group, above_kept), _mm256_cmpgt_epi8(group, below_kept))));
        const __m256i returns = _mm256_cmpeq_epi8(group, carriage_return);
        const auto kept_count = static_cast<std::size_t>(__builtin_popcount(keep));
        // 79, not 80: a full line is flushed only by the byte after it, so a line filled by the
        // group's last byte flushes in the next group.
        const bool fits = length + kept_count < max_line ||
                          (length + kept_count == max_line && (keep >> 31) != 0);
        std::uint32_t ends = 0;
        bool only_keeps = false;
        if constexpr (lf_ends_lines) {
            // Most groups hold no CR and no LF: one mask of both tells them, and only the others
            // need to know which LFs come directly after a CR, which end no line.
            ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(returns, _mm256_cmpeq_epi8(group, line_feed_bytes))));
            only_keeps = ends == 0 && fits;
            if (only_keeps) {
                after_return = 0;
            } else {
                const auto cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(returns));
                ends &= ~(~cr & (cr << 1 | after_return));
                after_return = cr >> 31;
                only_keeps = ends == 0 && fits;
            }
        } else {
            ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(returns));
            only_keeps = ends == 0 && fits;
        }
        if (only_keeps) {
            if (keep == 0) continue;
            pack(group, keep, end);
            end += kept_count;
            length += kept_count;
            continue;
        }
        // A group flushes a line at every line end and at most one full line.
        if (lines + static_cast<std::size_t>(__builtin_popcount(ends)) + 1 > max_lines) break;
        if (length + kept_count < max_line) {
            // No line can fill here: only the line ends flush, and the line left is what follows
            // the last (never kept itself). With nothing kept, every line is empty and alike.
            if (keep == 0) {
                const auto count = static_cast<std::size_t>(__builtin_popcount(ends));
                if constexpr (line_end == LineEnd::lf) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end), _mm256_set1_epi8('\n'));
                    end += count;
                } else {
                    const __m256i line_ends = _mm256_set1_epi16(line_break | '\n' << 8);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end), line_ends);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end + 32), line_ends);
                    end += 2 * count;
                }
                lines += count;
                length = 0;
                continue;
            }
            end = write_lines<line_end, lf_ends_lines>(group, keep | ends, end);
            lines += static_cast<std::size_t>(__builtin_popcount(ends));
            length = static_cast<std::size_t>(
                __builtin_popcount(keep >> static_cast<unsigned>(31 - __builtin_clz(ends))));
            continue;
        }
        pack(group, keep, aside);
        std::size_t taken = 0;  // kept bytes of the group already out
        unsigned start = 0;     // the group's next byte
        for (;;) {
            const std::uint32_t from = ~0u << start;
            const std::uint32_t later_ends = ends & from;
            const unsigned at_return = later_ends != 0 ? _tzcnt_u32(later_ends) : 32;
            // The byte after the line's 79th kept character flushes it, whatever it is.
            unsigned at_full = 32;
            const std::size_t room = max_line - length;
            if (room == 0) {
                at_full = start;
            } else if (room <= 32) {
                // Not a bit deposit: on some CPUs it takes a cycle per bit of its mask.
                const std::uint32_t later_kept = keep & from;
                if (static_cast<std::size_t>(__builtin_popcount(later_kept)) >= room) {
                    at_full = place_of_set_bit(later_kept, room) + 1;
                }
            }
            const unsigned flush_at = at_return < at_full ? at_return : at_full;
            if (flush_at >= 32) {
                copy_32(end, aside + taken);
                end += kept_count - taken;
                length += kept_count - taken;
                break;
            }
            const auto before =
                static_cast<std::size_t>(__builtin_popcount(keep & ((1u << flush_at) - 1)));
            end = end_line<line_end>(end, aside, taken, before);
            length = 0;
            ++lines;
            // A line end is never kept; any other byte that flushes a line is the next line's
            // first.
            start = flush_at == at_return ? flush_at + 1 : flush_at;
            if (start >= 32) break;
        }
    }
    run.end = end;
    // The current line's bytes are the last written.
    run.lines_end = end - length;
    run.length = length;
    run.lines = lines;
    return static_cast<std::size_t>(next - bytes.data());
}

}  // namespace

std::size_t convert_line_run(const LineRule& rule, std::span<const unsigned char> bytes,
                             LineRun& run, std::size_t max_lines, const char* limit)
{
    // One loop for each rule, so that the rule costs nothing a group.
    if (rule.line_end == LineEnd::lf) {
        if (rule.line_feeds) return convert_run<LineEnd::lf, true>(bytes, run, max_lines, limit);
        return convert_run<LineEnd::lf, false>(bytes, run, max_lines, limit);
    }
    if (rule.line_feeds) return convert_run<LineEnd::cr_lf, true>(bytes, run, max_lines, limit);
    return convert_run<LineEnd::cr_lf, false>(bytes, run, max_lines, limit);
}

}  // namespace stratto

#endif
