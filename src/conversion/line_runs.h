// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <span>

#include "conversion/conversion_rule.h"

namespace stratto {

// Where a run of lines stands in the output it is written to.
struct LineRun {
    char* end;              // past the last byte written: the current line ends here
    std::size_t length;     // the current line's kept characters, the bytes before `end`
    char* lines_end;        // past the line end of the last line flushed
    std::size_t lines = 0;  // lines flushed
};

// What one group may write past `end`: its kept bytes, a line end of at most two bytes for each
// of its lines, and the tail of a copy of fixed size. Its lines are its line ends and at most one
// that fills.
static_assert(max_line >= 32, "a group of thirty-two fills at most one line");
inline constexpr std::size_t line_run_group_room = 32 + 2 * 33 + 32;

#if defined(__x86_64__)
// Whether this CPU has what the runs of lines need (AVX2, BMI2).
extern const bool has_line_runs;

// The conversion itself, thirty-two bytes at a time, straight into the output: every kept byte
// goes to `run.end`, and every line flushed gets the rule's line end there. The first byte does
// not come directly after a CR. Whole groups only, and only while the lines of the next group
// cannot go past `max_lines` and `run.end` has not gone past `limit`. Returns how many bytes it
// used.
std::size_t convert_line_run(const LineRule& rule, std::span<const unsigned char> bytes,
                             LineRun& run, std::size_t max_lines, const char* limit);
#else
inline constexpr bool has_line_runs = false;
inline std::size_t convert_line_run(const LineRule&, std::span<const unsigned char>, LineRun&,
                                    std::size_t, const char*)
{
    return 0;
}
#endif

}  // namespace stratto
