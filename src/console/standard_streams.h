// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/conversion_rule.h"
#include "system/calls.h"
#include "text/line_room.h"

namespace stratto {

// Redirected standard output: the program's bytes, buffered until a prompt, a pause, a
// command or the end asks for them. A failed write ends the run.
class StandardOutput {
public:
    // Not zeroed: the half past the flush mark is touched, and kept in memory, only when used.
    // A pipe is written through a description of its own that never blocks: a reader that does
    // not read is waited for in poll, where the keyboard and the signals are watched.
    explicit StandardOutput(int fd)
        : fd_(nonblocking_writer(fd)), buffer_(std::make_unique_for_overwrite<char[]>(2 * capacity))
    {}
    void write(std::string_view bytes)
    {
        // Below `capacity` before every write, so room for one more capacity's worth is there.
        if (bytes.size() > capacity) {
            write_large(bytes);
            return;
        }
        std::memcpy(buffer_.get() + count_, bytes.data(), bytes.size());
        count_ += bytes.size();
        if (count_ >= capacity) flush_full();
    }
    // The bytes and a CR LF, in one copy.
    void write_line(std::string_view bytes)
    {
        if (bytes.size() + 2 > capacity) {
            write(bytes);
            write("\r\n");
            return;
        }
        char* end = buffer_.get() + count_;
        std::memcpy(end, bytes.data(), bytes.size());
        end[bytes.size()] = '\r';
        end[bytes.size() + 1] = '\n';
        count_ += bytes.size() + 2;
        if (count_ >= capacity) flush_full();
    }
    // The first `length` bytes of `room` and a line end.
    void write_line(const LineRoom& room, std::size_t length, LineEnd end = LineEnd::cr_lf)
    {
        // Below `capacity` before, so the whole room fits.
        char* const at = buffer_.get() + count_;
        std::memcpy(at, room.data(), room.size());
        if (end == LineEnd::lf) {
            at[length] = '\n';
            count_ += length + 1;
        } else {
            at[length] = '\r';
            at[length + 1] = '\n';
            count_ += length + 2;
        }
        if (count_ >= capacity) flush_full();
    }
    void flush();
    // The error of the write that failed (EPIPE for a reader gone away), 0 while none has.
    [[nodiscard]] int error() const { return error_; }

    // Whole lines written in place: up to `room()` bytes may be written at `end()`, and `add`
    // keeps the first of them. Nothing is flushed here: a line that reached the flush mark would
    // have been flushed at once, so every line kept must end below it, `room_below_flush()`.
    [[nodiscard]] char* end() { return buffer_.get() + count_; }
    [[nodiscard]] static constexpr std::size_t room() { return capacity; }
    [[nodiscard]] std::size_t room_below_flush() const { return capacity - count_; }
    void add(std::size_t count) { count_ += count; }

private:
    static constexpr std::size_t capacity = std::size_t{64} * 1024;
    // A full buffer goes out as `capacity` bytes and the rest stays for the next: a pipe takes
    // a write of its own size whole, where a larger one has to wait for the reader halfway.
    void flush_full();
    void write_large(std::string_view bytes);
    void write_all(const char* bytes, std::size_t count);

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t count_ = 0;
    int error_ = 0;
};

// Redirected standard input, taken one byte at a time. Nothing is read ahead until allowed:
// a command run from the dialogue inherits the input and must find it where the program left it.
class StandardInput {
public:
    explicit StandardInput(int fd) : fd_(fd) {}
    std::optional<std::uint8_t> next_byte()
    {
        if (begin_ != end_) return buffer_[begin_++];
        return refill();
    }
    void allow_read_ahead() { read_ahead_ = true; }
    // True once a read found the end of the input, or failed.
    [[nodiscard]] bool ended() const { return ended_; }
    // How many of the bytes already read, from the next one on, come before the first `first`
    // or `second`; reads nothing. The scan goes on from where the last one stopped.
    std::size_t bytes_before(std::uint8_t first, std::uint8_t second)
    {
        scanned_ = std::max(scanned_, begin_);
        if (scanned_ < end_) {
            const unsigned char* const from = buffer_.get() + scanned_;
            std::size_t count = end_ - scanned_;
            // Two library scans, many bytes a step, rather than one byte at a time.
            for (const std::uint8_t stop : {first, second}) {
                const auto* found =
                    static_cast<const unsigned char*>(std::memchr(from, stop, count));
                if (found != nullptr) count = static_cast<std::size_t>(found - from);
            }
            scanned_ += count;
        }
        return scanned_ - begin_;
    }
    // Takes `count` of the bytes already read, as `next_byte` would one by one.
    void skip(std::size_t count) { begin_ += count; }

private:
    // A key a line: a run of short lines takes keys as fast as the source gives lines, and
    // every refill is a poll and a read.
    static constexpr std::size_t capacity = std::size_t{256} * 1024;
    std::optional<std::uint8_t> refill();

    int fd_;
    bool read_ahead_ = false;
    bool ended_ = false;
    // Made at the first read ahead, so that the dialogue's start does not wait for it; not
    // zeroed, like the output's: only the bytes a read brings in are touched.
    std::unique_ptr<unsigned char[]> buffer_ = std::make_unique_for_overwrite<unsigned char[]>(1);
    std::size_t allocated_ = 1;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // bytes from begin_ up to here are neither of the last two asked
};

}  // namespace stratto
