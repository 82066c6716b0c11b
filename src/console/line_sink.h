// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "failures/failure.h"
#include "text/line_room.h"

namespace stratto {

// A copy of every converted line beside the shown ones: the text file. Its lines end in CR LF.
class LineCopy {
public:
    virtual ~LineCopy() = default;
    // One line; its end is the copy's own.
    virtual void put_line(std::string_view line) = 0;
    // Whole lines, each with its CR LF. When they cannot all be written, `flushed_by` is the
    // place in `lines` of the byte whose arrival flushed what failed: its line is where the
    // writing failed.
    virtual void put_lines(std::string_view lines, std::size_t& flushed_by) = 0;
};

// No copy: the source is only read.
class NoCopy final : public LineCopy {
public:
    void put_line(std::string_view) override {}
    void put_lines(std::string_view, std::size_t&) override {}
};

// What a run of lines took.
struct RunTaken {
    std::size_t bytes = 0;  // of the source, a whole number of the kernel's groups
    std::size_t lines = 0;  // lines shown; their key steps are still to be taken
    // The copy's failure: only the lines before the one whose byte flushed what failed are
    // shown, and the source bytes taken are then of no use.
    std::optional<Failure> failed;
};

// Where the converted lines are shown: the screen, or redirected standard output.
class LineSink {
public:
    virtual ~LineSink() = default;
    // One line of at most 79 glyphs at the start of `line`, and its end.
    virtual void put_line(const LineRoom& line, std::size_t length) = 0;
    // Many lines at once, converted from `bytes` by the runs of lines: at most `max_lines`
    // whole lines, each shown and given to `copy`, and the bytes of a line begun after them
    // (the current line, `length` glyphs at the start of `line`, goes in and comes back out).
    // With `line_feeds` a LF ends a line too; the first byte is no LF directly after a CR.
    // Takes nothing where its lines could not be shown as they come.
    [[nodiscard]] virtual RunTaken take_run(std::span<const unsigned char> bytes,
                                            std::size_t max_lines, bool line_feeds, LineRoom& line,
                                            std::size_t& length, LineCopy& copy) = 0;
    // Everything shown and written: before a wait.
    virtual void bring_up_to_date() = 0;
};

}  // namespace stratto
