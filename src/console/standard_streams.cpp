#include "console/standard_streams.h"

#include <unistd.h>

#include <cerrno>

#include "failures/fatal_signal.h"
#include "failures/process_end.h"

namespace stratto {

void StandardOutput::flush()
{
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (written < 0 && errno == EINTR) {
            end_if_fatal_signal();
            continue;
        }
        if (written <= 0) {
            // Nobody reads any more (or the output is unusable): end as a normal end would.
            buffer_.clear();
            throw EndNow{};
        }
        done += static_cast<std::size_t>(written);
    }
    buffer_.clear();
}

std::optional<std::uint8_t> StandardInput::refill()
{
    if (ended_) return std::nullopt;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_, read_ahead_ ? sizeof buffer_ : 1);
        if (got < 0 && errno == EINTR) {
            end_if_fatal_signal();
            continue;
        }
        if (got <= 0) {
            ended_ = true;
            return std::nullopt;
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        return buffer_[begin_++];
    }
}

}  // namespace stratto
