// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/key_source.h"
#include "console/line_sink.h"
#include "conversion/conversion_rule.h"
#include "conversion/kernels.h"
#include "failures/failure.h"
#include "files/channels.h"
#include "text/line_room.h"

namespace stratto {

// Where a stop of the output asks whether to go on: it shows the place reached and waits.
class StopPrompt {
public:
    virtual ~StopPrompt() = default;
    virtual void ask_to_go_on(std::int64_t position, std::int64_t length) = 0;
};

// The source's lines as a text file keeps them: the channel open for output as `number`.
class TextFileCopy final : public LineCopy {
public:
    TextFileCopy(ChannelTable& channels, ChannelNumber number)
        : channels_(channels), number_(number)
    {}
    void put_line(std::string_view line) override { channels_.write_line(number_, line); }
    void put_lines(std::string_view lines, std::size_t& flushed_by) override
    {
        channels_.write_lines(number_, lines, flushed_by);
    }

private:
    ChannelTable& channels_;
    ChannelNumber number_;
};

// Refuses a source that standard output writes to: it would grow by its own lines until the
// medium is full.
void refuse_source_on_output(const ChannelTable& channels, ChannelNumber source);

// What the loop converts and where it goes: the source open for reading as `source`, its lines
// shown on `shown` and copied to `copy`, every line's key step taking its key from `keys`.
struct LoopParts {
    ChannelTable& channels;
    ChannelNumber source;
    LineSink& shown;
    LineCopy& copy;
    KeySource& keys;
    StopPrompt& prompt;
};

// The conversion of one opened source: every byte one step, every line flushed shown, copied
// and followed by its key step, and the stops of the paging. Runs of lines skip the per-line
// calls while nothing can stop the run before them.
class ConversionLoop {
public:
    enum class Outcome : std::uint8_t { ended, left };

    // A stop after every `page_size` lines, none for a page size that the count of lines never
    // reaches. With `line_feeds` a LF ends a line too, except directly after a CR. `path` is the
    // tests' choice; the program takes the fastest.
    ConversionLoop(LoopParts parts, float page_size, bool line_feeds = false,
                   KernelPath path = fastest_path());

    // To the end of the source, or until Esc is taken: at a key step, in the look between two
    // read-ahead blocks, or in the wait for a device's bytes.
    Outcome convert();
    // Whether a line was shown: a source that showed none may be missing.
    [[nodiscard]] bool shown_a_line() const { return line_shown_; }
    // After the keys ran out at a key step, while the source had more lines to give: the
    // failure that says the copy is not whole.
    [[nodiscard]] const std::optional<Failure>& keys_ran_out() const { return keys_ran_out_; }

private:
    enum class Step : std::uint8_t { go_on, leave };

    std::size_t take_run(std::span<const unsigned char> bytes, std::size_t& length);
    [[nodiscard]] bool nothing_follows(std::span<const unsigned char> ahead,
                                       std::size_t at_byte) const;
    Step flush_line();
    Step key_step();
    void take_read_bytes();
    void stop_output();

    LoopParts parts_;
    LineRule rule_;
    KernelPath path_;
    // Room past a full line: every byte is stored before the keep test counts it, and the
    // group scan stores eight at a time.
    static_assert(line_room >= max_line + 16);
    LineRoom line_{};
    std::size_t line_length_ = 0;
    // Of the read-ahead block: the bytes that count as read, and those the channel was told of.
    std::size_t block_read_ = 0;
    std::size_t block_taken_ = 0;
    bool block_ended_in_return_ = false;  // the last byte of the block before was a CR
    // Single precision on purpose: a page size is narrowed to it (2.9999999 stops every 3
    // lines), and the count of lines since a stop sticks at 2^24.
    float page_size_;
    float lines_since_pause_ = 0;
    bool line_shown_ = false;
    std::optional<Failure> keys_ran_out_;
};

}  // namespace stratto
