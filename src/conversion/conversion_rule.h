// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stratto {

// The conversion rule, which every way of converting takes from here: the bytes 32 to 126 are
// kept, and a line ends at a CR or at the byte after its 79th kept character. With line feeds,
// a LF ends a line too, except directly after a CR.
inline constexpr unsigned char first_kept = 32;
inline constexpr unsigned char last_kept = 126;
inline constexpr unsigned char line_break = '\r';
inline constexpr unsigned char line_feed = '\n';
// 79, not 80: a full line is flushed only when the next byte arrives.
inline constexpr std::size_t max_line = 79;

[[nodiscard]] constexpr bool is_kept(unsigned char byte)
{
    return byte >= first_kept && byte <= last_kept;
}

// The printable set, the 95 characters 32 to 126 that the keep test takes, as a lookup by byte.
inline constexpr std::array<bool, 256> printable_set = [] {
    std::array<bool, 256> kept{};
    for (std::size_t byte = 0; byte < kept.size(); ++byte) {
        kept[byte] = is_kept(static_cast<unsigned char>(byte));
    }
    return kept;
}();

// What a converted line ends with where it is written.
enum class LineEnd : std::uint8_t { cr_lf, lf };

[[nodiscard]] constexpr std::string_view line_end_bytes(LineEnd end)
{
    return end == LineEnd::lf ? std::string_view("\n") : std::string_view("\r\n");
}

// The parts of the rule a caller chooses, given to every kernel.
struct LineRule {
    LineEnd line_end = LineEnd::cr_lf;
    // A LF ends a line as a CR does, except directly after a CR: CR LF is one line end.
    bool line_feeds = false;
};

// The byte that ends a line beside the CR: the LF with line feeds, else the CR once more, so
// that every scan tests two bytes, with no branch on the rule. Whether a LF comes directly
// after a CR is the scans' own question.
[[nodiscard]] constexpr unsigned char second_line_break(const LineRule& rule)
{
    return rule.line_feeds ? line_feed : line_break;
}

// Whether `next_byte` flushes a line that holds `length` kept characters. `second` is the rule's
// second_line_break; a LF directly after a CR is not asked about.
[[nodiscard]] constexpr bool flushes(std::size_t length, unsigned char next_byte,
                                     unsigned char second)
{
    return length >= max_line || next_byte == line_break || next_byte == second;
}

// The vector scans test "above first_kept - 1 and not last_kept + 1" on signed bytes, where
// 128 to 255 are negative: that is the kept range only while nothing above it is positive.
static_assert(last_kept + 1 == 127, "the vector keep test needs the range to end at 126");
static_assert(first_kept > line_break && first_kept > line_feed, "a line end is never kept");

}  // namespace stratto
