// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "conversion/block_scan.h"
#include "conversion/byte_loop.h"
#include "conversion/conversion_rule.h"
#include "conversion/line_runs.h"

namespace stratto {

// The ways of converting, slowest first. Each gives the same bytes as the one before it; the
// program takes the fastest this CPU has, and the tests hold every one to the byte loop.
enum class KernelPath : std::uint8_t {
    byte_loop,   // one byte at a time
    group_scan,  // sixteen bytes at a time while a line only grows
    line_runs,   // the group scan, and whole lines thirty-two bytes at a time
};

// Whether this CPU has the instructions of `path`.
[[nodiscard]] inline bool has_path(KernelPath path)
{
    switch (path) {
    case KernelPath::byte_loop: return true;
    case KernelPath::group_scan: return has_group_scan;
    case KernelPath::line_runs: return has_group_scan && has_line_runs;
    }
    return false;
}

[[nodiscard]] inline KernelPath fastest_path()
{
    if (has_path(KernelPath::line_runs)) return KernelPath::line_runs;
    if (has_path(KernelPath::group_scan)) return KernelPath::group_scan;
    return KernelPath::byte_loop;
}

// No kernel is given a LF directly after a CR as its first byte, since it cannot see the byte
// before. With line feeds such a LF is a step of the loop of its own, which keeps nothing and
// flushes nothing: the CR has ended the line. Returns how many bytes it skipped, 0 or 1;
// `after_return` says that the byte before `bytes` was a CR.
[[nodiscard]] inline std::size_t skip_line_feed_after_return(const LineRule& rule,
                                                             std::span<const unsigned char> bytes,
                                                             bool after_return)
{
    return rule.line_feeds && after_return && !bytes.empty() && bytes.front() == line_feed ? 1 : 0;
}

// The bytes that only join the line, the way `path` takes them: see keep_one_by_one. Stores up to
// sixteen bytes past the line's end.
inline std::size_t keep_bytes(KernelPath path, const LineRule& rule,
                              std::span<const unsigned char> bytes, char* line,
                              std::size_t& line_length)
{
    std::size_t at_byte = 0;
    if (path != KernelPath::byte_loop) at_byte = keep_groups(rule, bytes, line, line_length);
    return at_byte + keep_one_by_one(rule, bytes.subspan(at_byte), line, line_length);
}

// A run of lines the way `path` takes it: see convert_line_run. The other paths take none.
inline std::size_t run_lines(KernelPath path, const LineRule& rule,
                             std::span<const unsigned char> bytes, LineRun& run,
                             std::size_t max_lines, const char* limit)
{
    if (path != KernelPath::line_runs) return 0;
    return convert_line_run(rule, bytes, run, max_lines, limit);
}

}  // namespace stratto
