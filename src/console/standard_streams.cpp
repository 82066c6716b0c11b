// SPDX-License-Identifier: MIT
#include "console/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "failures/fatal_signal.h"
#include "failures/process_end.h"

namespace stratto {

void StandardOutput::flush()
{
    const std::size_t count = count_;
    count_ = 0;
    write_all(buffer_.get(), count);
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
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(fd_, bytes + done, count - done);
        if (written < 0 && errno == EINTR) {
            end_if_fatal_signal();
            continue;
        }
        if (written <= 0) {
            // A reader that went away (EPIPE) ends the run as a normal end, quietly; any other
            // error is kept for main to say, and ends it with status 1.
            error_ = written < 0 ? errno : EIO;
            throw EndNow{};
        }
        done += static_cast<std::size_t>(written);
    }
}

std::optional<std::uint8_t> StandardInput::refill()
{
    if (ended_) return std::nullopt;
    // A pipe or a terminal may keep its bytes for ever: the wait ends at a fatal signal too.
    pollfd ready[2] = {{fd_, POLLIN, 0}, {fatal_signal_descriptor(), POLLIN, 0}};
    while (::poll(ready, 2, -1) < 0 && errno == EINTR) {}
    end_if_fatal_signal();
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.get(), read_ahead_ ? capacity : 1);
        if (got < 0 && errno == EINTR) {
            end_if_fatal_signal();
            continue;
        }
        if (got <= 0) {
            ended_ = true;
            return std::nullopt;
        }
        begin_ = 0;
        scanned_ = 0;
        end_ = static_cast<std::size_t>(got);
        return buffer_[begin_++];
    }
}

}  // namespace stratto
