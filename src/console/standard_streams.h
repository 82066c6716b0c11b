#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stratto {

// Redirected standard output: the program's bytes, buffered until a prompt, a pause, a
// command or the end asks for them. A reader that has gone away ends the run quietly.
class StandardOutput {
public:
    explicit StandardOutput(int fd) : fd_(fd) { buffer_.reserve(capacity); }
    void write(std::string_view bytes)
    {
        buffer_.append(bytes);
        if (buffer_.size() >= capacity) flush();
    }
    void flush();

private:
    static constexpr std::size_t capacity = 64 * 1024;
    int fd_;
    std::string buffer_;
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

private:
    std::optional<std::uint8_t> refill();

    int fd_;
    bool read_ahead_ = false;
    bool ended_ = false;
    unsigned char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace stratto
