// SPDX-License-Identifier: MIT
#include "console/standard_streams.h"

#include <cerrno>
#include <cstring>

#include "failures/failure.h"
#include "failures/process_end.h"
#include "system/calls.h"

namespace stratto {

void StandardOutput::flush()
{
    const std::size_t count = count_;
    count_ = 0;
    write_all(buffer_.get(), count);
}

void StandardOutput::flush_full()
{
    const std::size_t rest = count_ - capacity;
    count_ = rest;
    write_all(buffer_.get(), capacity);
    std::memmove(buffer_.get(), buffer_.get() + capacity, rest);
}

// What buffering it would give: it fills the buffer past `capacity`, so all goes out now.
void StandardOutput::write_large(std::string_view bytes)
{
    flush();
    write_all(bytes.data(), bytes.size());
}

void StandardOutput::write_all(const char* bytes, std::size_t count)
{
    // After a failed write the rest is dropped: the run is ending already.
    if (error_ != 0) return;
    const WriteOutcome outcome = write_whole(fd_, bytes, count);
    if (outcome.signalled) end_for_fatal_signal();
    if (!outcome.whole()) {
        // A reader that went away (EPIPE) ends the run as a normal end, quietly; any other
        // error is kept for main to say, and ends it with status 1.
        error_ = outcome.error > 0 ? outcome.error : EIO;
        throw EndNow{};
    }
}

std::optional<std::uint8_t> StandardInput::refill()
{
    if (ended_) return std::nullopt;
    // Empty now: nothing is lost with the old buffer.
    const std::size_t size = read_ahead_ ? capacity : 1;
    if (size > allocated_) {
        buffer_ = std::make_unique_for_overwrite<unsigned char[]>(size);
        allocated_ = size;
    }
    const ssize_t got = read_when_ready(fd_, buffer_.get(), size);
    if (got <= 0) {
        ended_ = true;
        // Keys that cannot be read are no end of the keys: the copy must not look whole.
        if (got < 0) raise_failure(failure::device_io_error, "standard input", errno);
        return std::nullopt;
    }
    begin_ = 0;
    scanned_ = 0;
    end_ = static_cast<std::size_t>(got);
    return buffer_[begin_++];
}

}  // namespace stratto
