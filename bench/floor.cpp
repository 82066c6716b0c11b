// SPDX-License-Identifier: MIT
// The floor for a conversion with writing: the same lines as stratto (79 kept characters or a
// CR end a line, codes 32..126 kept, CR LF after each), with nothing else around them. The
// source is read in large blocks, standard output is written in large blocks, the text file
// in 512-byte writes, as stratto must write it.
//   floor SOURCE TEXTFILE   convert
//   floor --count SOURCE    print how many lines the conversion loop flushes (one key each)
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "write_all.h"

namespace {

using stratto::bench::write_all;

constexpr std::size_t max_line = 79;

constexpr std::array<bool, 256> kept = [] {
    std::array<bool, 256> table{};
    for (int code = 32; code <= 126; ++code) table[static_cast<std::size_t>(code)] = true;
    return table;
}();

// Collects bytes and hands them on in writes of exactly `block` bytes (the rest at the end).
class BlockWriter {
public:
    BlockWriter(int fd, std::size_t block) : fd_(fd), buffer_(block) {}
    void put(const char* data, std::size_t size)
    {
        while (size > 0) {
            const std::size_t take = std::min(size, buffer_.size() - count_);
            std::memcpy(buffer_.data() + count_, data, take);
            count_ += take;
            data += take;
            size -= take;
            if (count_ == buffer_.size()) drain();
        }
    }
    void drain()
    {
        if (!write_all(fd_, buffer_.data(), count_)) ok = false;
        count_ = 0;
    }
    bool ok = true;

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const bool counting = argc == 3 && std::string_view(argv[1]) == "--count";
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor SOURCE TEXTFILE | floor --count SOURCE\n");
        return 2;
    }
    const int source = ::open(argv[counting ? 2 : 1], O_RDONLY);
    const int text = counting ? -1 : ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (source < 0 || (!counting && text < 0)) {
        std::perror("floor");
        return 1;
    }

    BlockWriter screen(1, 64 * 1024);
    BlockWriter file(text, 512);
    std::vector<unsigned char> block(1 << 20);
    char line[max_line + 2];
    std::size_t used = 0;
    std::uint64_t flushed = 0;
    const auto flush = [&] {
        line[used] = '\r';
        line[used + 1] = '\n';
        if (!counting) {
            screen.put(line, used + 2);
            file.put(line, used + 2);
        }
        ++flushed;
        used = 0;
    };

    for (;;) {
        const ssize_t got = ::read(source, block.data(), block.size());
        if (got < 0) {
            std::perror("floor");
            return 1;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const unsigned char byte = block[static_cast<std::size_t>(i)];
            if (used >= max_line || byte == '\r') flush();
            if (kept[byte]) line[used++] = static_cast<char>(byte);
        }
    }
    // stratto's last pass reads nothing and still flushes a full line.
    if (used >= max_line) flush();
    if (counting) {
        std::printf("%llu\n", static_cast<unsigned long long>(flushed));
        return 0;
    }
    if (used > 0) flush();
    screen.drain();
    file.drain();
    return screen.ok && file.ok && ::close(text) == 0 ? 0 : 1;
}
