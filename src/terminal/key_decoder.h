// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "rules/key.h"

namespace stratto {

// The terminal's answer to a cursor position query, 1-based.
struct CursorReport {
    int row = 1;
    int column = 1;

    friend constexpr bool operator==(CursorReport, CursorReport) = default;
};

// Turns the bytes a terminal sends into PC keys, in order. Pure: no clock, no I/O. A sequence
// may arrive split over several reads, so an unfinished one waits here for its rest; only
// the caller knows how long it has waited, and calls `resolve` when a lone Esc is meant.
// What a terminal sends unasked (mouse reports, OSC, DCS and APC strings, answers and reports)
// is swallowed whole: none of it may become a key typed into an answer.
class KeyDecoder {
public:
    void feed(std::string_view bytes, std::deque<Key>& keys);

    // Bytes of an unfinished sequence or character wait for more.
    [[nodiscard]] bool pending() const { return !waiting_.empty() || in_string_; }
    // No more bytes are coming soon: what waits is taken as it stands (a lone Esc is Esc).
    void resolve(std::deque<Key>& keys);

    // A cursor query was sent, with a status question after it (`CSI 6n CSI 5n`): its answer is
    // the `CSI row;column R` that comes after those owed to earlier queries, not Ctrl+F3 or a
    // swallowed report. An answer kept from before is dropped.
    void expect_cursor_report();
    // The answer, once it has come; taking it ends the expectation.
    std::optional<CursorReport> take_cursor_report();
    // Still waiting: neither the answer nor the status answer after it (`CSI 0 n`) has come.
    [[nodiscard]] bool expects_cursor_report() const { return expecting_report_; }
    // Some query's cursor report or status answer has not come yet.
    [[nodiscard]] bool owes_answers() const { return statuses_owed_ > 0; }
    // The wait is over: an answer that comes later is swallowed like those of earlier queries.
    void stop_expecting_cursor_report();

private:
    // Decodes the key at the front of `bytes`; returns the bytes used, 0 when it needs more.
    std::size_t decode_one(std::string_view bytes, bool at_end, std::deque<Key>& keys);
    std::size_t decode_csi(std::string_view bytes, std::size_t start, bool alt, bool at_end,
                           std::deque<Key>& keys);
    std::size_t skip_overlong(std::string_view bytes);
    std::size_t skip_string(std::string_view bytes, bool at_end);

    std::string waiting_;
    bool skipping_ = false;  // inside an overlong sequence, swallowing up to its final byte
    // Inside a string (OSC, DCS, APC...), swallowed up to its BEL or ESC \ without being kept.
    bool in_string_ = false;
    char string_introducer_ = 0;
    bool string_empty_ = true;
    bool expecting_report_ = false;
    std::optional<CursorReport> report_;
    // Answers still to come to the queries sent, in order: a terminal answers each question in
    // turn, so the cursor report that brings the first count to 0 is the last query's.
    int reports_owed_ = 0;
    int statuses_owed_ = 0;
};

}  // namespace stratto
