// SPDX-License-Identifier: MIT
#include "program/conversion_loop.h"

#include <unistd.h>

#include "failures/error_line.h"
#include "failures/process_end.h"
#include "rules/stop_rule.h"
#include "system/calls.h"

namespace stratto {

void refuse_source_on_output(const ChannelTable& channels, ChannelNumber source)
{
    if (channels.reads_what_writes(source, STDOUT_FILENO)) {
        raise_failure(failure::file_already_open, channels.path(source),
                      "input file is output file");
    }
}

ConversionLoop::ConversionLoop(LoopParts parts, float page_size, bool line_feeds, KernelPath path)
    : parts_(parts), rule_{LineEnd::cr_lf, line_feeds}, path_(path), page_size_(page_size)
{}

ConversionLoop::Outcome ConversionLoop::convert()
{
    ChannelTable& channels = parts_.channels;
    for (;;) {
        if (channels.at_end(parts_.source)) break;
        // Esc typed leaves as at a key step, also when the source gives no line.
        if (parts_.keys.leave_typed()) return Outcome::left;
        // A source with nothing to give yet: Esc typed meanwhile leaves as at a key step.
        const int idle = channels.idle_device(parts_.source);
        if (idle >= 0) {
            parts_.shown.bring_up_to_date();
            if (parts_.keys.wait_for_source(idle)) return Outcome::left;
        }
        block_read_ = 0;
        block_taken_ = 0;
        const std::span<const unsigned char> ahead = channels.bytes_ahead(parts_.source);
        if (ahead.empty()) {
            // The last read gives nothing, and still a full line is flushed.
            if (line_length_ >= max_line && flush_line() == Step::leave) return Outcome::left;
            continue;
        }
        // Every byte is one step of the loop; the bytes count as read up to the one that
        // flushes, so that a stop shows the place reached. The channel is told only where
        // the place can be seen: at a stop, on leaving, and at the block's end.
        std::size_t length = line_length_;
        std::size_t at_byte = 0;
        // No kernel sees a LF directly after a CR: it is skipped first.
        const auto skip_line_feed = [&] {
            const bool after_return =
                at_byte == 0 ? block_ended_in_return_ : ahead[at_byte - 1] == line_break;
            at_byte += skip_line_feed_after_return(rule_, ahead.subspan(at_byte), after_return);
        };
        for (;;) {
            if (path_ == KernelPath::line_runs) {
                skip_line_feed();
                at_byte += take_run(ahead.subspan(at_byte), length);
            }
            skip_line_feed();
            at_byte += keep_bytes(path_, rule_, ahead.subspan(at_byte), line_.data(), length);
            if (at_byte == ahead.size()) break;
            block_read_ = at_byte + 1;
            line_length_ = length;
            Step step = Step::go_on;
            try {
                step = flush_line();
            } catch (const EndNow&) {
                // The keys ran out here: a copy that would have had more is no success.
                if (parts_.keys.ended() && !nothing_follows(ahead, at_byte)) {
                    keys_ran_out_ =
                        Failure(failure::input_past_end,
                                FailureCause{"standard input",
                                             "ended before the end of " +
                                                 name_on_error_line(channels.path(parts_.source))});
                }
                throw;
            }
            if (step == Step::leave) {
                take_read_bytes();
                return Outcome::left;
            }
            length = 0;
            const unsigned char next_byte = ahead[at_byte++];
            line_[length] = static_cast<char>(next_byte);
            length += printable_set[next_byte];
        }
        line_length_ = length;
        block_read_ = ahead.size();
        block_ended_in_return_ = ahead.back() == line_break;
        take_read_bytes();
    }

    if (line_length_ != 0) {
        // Shown first, copied second: the reverse of a flush.
        parts_.shown.put_line(line_, line_length_);
        parts_.copy.put_line(std::string_view(line_.data(), line_length_));
        line_shown_ = true;
    }
    return Outcome::ended;
}

// Whether the source ends with the block and the bytes from the one at `at_byte`, which
// flushed a line, on would give no line more. Only a file's length tells that the block is the
// last: a device might still give more.
bool ConversionLoop::nothing_follows(std::span<const unsigned char> ahead,
                                     std::size_t at_byte) const
{
    if (is_kept(ahead[at_byte])) return false;
    for (std::size_t at = at_byte + 1; at < ahead.size(); ++at) {
        // A LF right after a CR ends no line of its own.
        if (ahead[at] == line_feed && ahead[at - 1] == line_break) continue;
        if (is_kept(ahead[at]) || flushes(0, ahead[at], second_line_break(rule_))) return false;
    }
    const auto unread = static_cast<std::int64_t>(ahead.size() - block_taken_);
    return parts_.channels.position(parts_.source) - 1 + unread ==
           parts_.channels.length(parts_.source);
}

// Many bytes and lines at once, while nothing can stop the run before the lines that come:
// the sink converts them, the copy takes them all in one call, and every line takes its key.
// Every byte out, and the order on a failure, stay those of the line-by-line path, which goes
// on from where this one stops (at most a group before any line that could stop the run, that
// could flush the output, or at the block's end).
std::size_t ConversionLoop::take_run(std::span<const unsigned char> bytes, std::size_t& length)
{
    if (bytes.size() < 32) return 0;
    const std::size_t max_lines =
        StopRule{page_size_}.lines_before_stop(parts_.keys.keys_before_stop(), lines_since_pause_);
    // A run has no key poll, which would notice a fatal signal.
    end_if_fatal_signal();
    const RunTaken taken =
        parts_.shown.take_run(bytes, max_lines, rule_.line_feeds, line_, length, parts_.copy);
    if (taken.lines != 0) line_shown_ = true;
    parts_.keys.skip(taken.lines);
    if (taken.failed) throw *taken.failed;
    lines_since_pause_ = StopRule::counted(lines_since_pause_, taken.lines);
    return taken.bytes;
}

ConversionLoop::Step ConversionLoop::flush_line()
{
    parts_.copy.put_line(std::string_view(line_.data(), line_length_));
    line_shown_ = true;
    parts_.shown.put_line(line_, line_length_);
    line_length_ = 0;
    return key_step();
}

ConversionLoop::Step ConversionLoop::key_step()
{
    end_if_fatal_signal();
    const PolledKey key_pressed = parts_.keys.poll();
    lines_since_pause_ = StopRule::counted(lines_since_pause_, 1);
    switch (StopRule{page_size_}.step(key_pressed, lines_since_pause_)) {
    case StopRule::Step::leave: return Step::leave;
    case StopRule::Step::stop: stop_output(); break;
    case StopRule::Step::go_on: break;
    }
    return Step::go_on;
}

void ConversionLoop::take_read_bytes()
{
    parts_.channels.take_bytes(parts_.source, block_read_ - block_taken_);
    block_taken_ = block_read_;
}

void ConversionLoop::stop_output()
{
    take_read_bytes();
    parts_.prompt.ask_to_go_on(parts_.channels.position(parts_.source),
                               parts_.channels.length(parts_.source));
    lines_since_pause_ = 0;
}

}  // namespace stratto
