// SPDX-License-Identifier: MIT
// The limit: the conversion's byte work and nothing else, as fast as this CPU does it, done its
// own way. It keeps the codes 32..126, ends a line at a CR or at the first byte after 79 kept
// characters, ends every line with CR LF, and writes the lines exactly as stratto's show mode
// writes them to a redirected standard output (without the dialogue around them), in 64 KiB
// writes.
//   limit SOURCE                the lines on standard output
//   limit --text FILE SOURCE    the same, and FILE with the same lines, as STRATTO.TXT has them
//   limit --count SOURCE        how many lines the conversion loop flushes (one key each)
//   limit --bytes ...           either of the first two, a byte at a time even with AVX2
//
// The way: a byte that ends a line (a CR, or the byte after a full line) is a "break", which
// writes CR LF before the byte's own kept character, if any. Thirty-two bytes at a time, the
// masks of kept bytes and breaks of each four-byte quarter index one table of 256 byte
// shuffles that write that quarter's output whole, so that neither the CRs nor the kept bytes
// are looked at one by one. A line can fill only before a group's first CR, and at most once in
// a group: the break it needs is found by counting the kept bytes a byte-sized piece at a time.
#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "write_all.h"

namespace {

using stratto::bench::write_all;

constexpr std::size_t max_line = 79;
constexpr std::size_t read_size = std::size_t{128} * 1024;
constexpr std::size_t output_size = std::size_t{64} * 1024;
constexpr std::size_t text_block = 512;
// What one step may write past the output's fill mark: a CR LF and a byte for each of a
// group's 32 bytes, and the rest of a 16-byte store.
constexpr std::size_t step_room = 256;

constexpr bool is_kept(unsigned code) { return code >= 32 && code <= 126; }

// Where the lines go: a buffer written out in whole 64 KiB writes, and the same bytes to the
// text file in one write per drain of all the whole 512-byte blocks it has. The part of a block
// left over waits just before the buffer, so that it and the blocks after it are one write.
struct Output {
    std::unique_ptr<char[]> storage =
        std::make_unique<char[]>(text_block + output_size + step_room);
    char* const start = storage.get() + text_block;
    char* end = start;
    std::size_t text_held = 0;  // the bytes before `start` that the text file has not had yet
    int text = -1;
    bool ok = true;

    // `last`: the text file takes its last part of a block too.
    void drain(std::size_t count, bool last = false)
    {
        ok = write_all(1, start, count) && ok;
        std::size_t held = 0;
        if (text >= 0) {
            const std::size_t pending = text_held + count;
            const std::size_t whole = last ? pending : pending - pending % text_block;
            ok = write_all(text, start - text_held, whole) && ok;
            held = pending - whole;
        }
        const std::size_t rest = static_cast<std::size_t>(end - start) - count;
        std::memmove(start - held, start + count - held, held + rest);
        end = start + rest;
        text_held = held;
    }
    void drain_if_full()
    {
        if (end - start >= static_cast<std::ptrdiff_t>(output_size)) drain(output_size);
    }
};

// The line being gathered lives in the output: its length is all the state.
struct Lines {
    std::size_t length = 0;
};

void convert_bytes(const unsigned char* bytes, std::size_t count, Lines& lines, Output& out)
{
    char* end = out.end;
    std::size_t length = lines.length;
    for (std::size_t at = 0; at < count; ++at) {
        const unsigned char byte = bytes[at];
        const bool breaks = length >= max_line || byte == '\r';
        if (breaks) {
            end[0] = '\r';
            end[1] = '\n';
            end += 2;
            length = 0;
        }
        if (is_kept(byte)) {
            *end++ = static_cast<char>(byte);
            ++length;
        }
    }
    out.end = end;
    lines.length = length;
}

#if defined(__x86_64__)

// A quarter's output, from a source register holding its four bytes at 0..3, CR at 4, LF at 5.
struct QuarterShuffle {
    std::array<std::uint8_t, 16> from;
    std::uint8_t size;
};
// Indexed by the quarter's kept mask (low four bits) and break mask (high four bits).
constexpr std::array<QuarterShuffle, 256> quarter_shuffles = [] {
    std::array<QuarterShuffle, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        QuarterShuffle& entry = table[index];
        entry.from.fill(0x80);  // a zero byte, overwritten by the next quarter
        std::uint8_t size = 0;
        for (std::uint8_t byte = 0; byte < 4; ++byte) {
            if ((index >> (4 + byte) & 1) != 0) {
                entry.from[size++] = 4;
                entry.from[size++] = 5;
            }
            if ((index >> byte & 1) != 0) entry.from[size++] = byte;
        }
        entry.size = size;
    }
    return table;
}();

// For each byte-sized piece of a mask and each n below 8, the place of its n-th set bit
// counted from 0 (8 when it has fewer).
constexpr std::array<std::array<std::uint8_t, 8>, 256> nth_bit = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned piece = 0; piece < 256; ++piece) {
        table[piece].fill(8);
        unsigned n = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit) {
            if ((piece >> bit & 1) != 0) table[piece][n++] = bit;
        }
    }
    return table;
}();

// The place of the `n`-th kept byte (from 0) among those `kept` marks, which has more than n.
inline unsigned place_of_kept(std::uint32_t kept, unsigned n)
{
    unsigned base = 0;
    for (;;) {
        const auto count = static_cast<unsigned>(__builtin_popcount(kept & 0xFF));
        if (n < count) return base + nth_bit[kept & 0xFF][n];
        n -= count;
        kept >>= 8;
        base += 8;
    }
}

// The group's output: each quarter written whole, one after the other.
__attribute__((target("ssse3"))) inline char*
write_quarters(const unsigned char* group, std::uint32_t keep, std::uint32_t breaks, char* end)
{
    const __m128i line_end = _mm_setr_epi8(0, 0, 0, 0, '\r', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (unsigned quarter = 0; quarter < 8; ++quarter) {
        const unsigned index = (keep >> (4 * quarter) & 0xF) | (breaks >> (4 * quarter) & 0xF) << 4;
        const QuarterShuffle& entry = quarter_shuffles[index];
        std::uint32_t four;
        std::memcpy(&four, group + 4 * quarter, 4);
        const __m128i from = _mm_or_si128(_mm_cvtsi32_si128(static_cast<int>(four)), line_end);
        const __m128i shuffle =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.from.data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end), _mm_shuffle_epi8(from, shuffle));
        end += entry.size;
    }
    return end;
}

__attribute__((target("avx2,bmi,popcnt"))) std::size_t
convert_groups(const unsigned char* bytes, std::size_t count, Lines& lines, Output& out)
{
    // Signed bytes: 128..255 are negative, so "above 31 and not 127" is 32..126.
    const __m256i below_printable = _mm256_set1_epi8(31);
    const __m256i delete_code = _mm256_set1_epi8(127);
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    char* end = out.end;
    const char* const full = out.start + output_size;
    std::size_t length = lines.length;
    std::size_t at = 0;
    for (; count - at >= 32; at += 32) {
        const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        const auto keep = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(
            _mm256_cmpeq_epi8(group, delete_code), _mm256_cmpgt_epi8(group, below_printable))));
        std::uint32_t breaks = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(group, carriage_return)));
        // The bytes before the first CR: the only ones that can fill the line.
        const std::uint32_t before_return = _blsmsk_u32(breaks) & ~breaks;
        const auto first_kept = static_cast<std::size_t>(__builtin_popcount(keep & before_return));
        if (length + first_kept >= max_line) {
            // The byte after the line's 79th kept character; a CR there breaks already.
            const std::size_t room = max_line - length;
            const unsigned full_at =
                room == 0 ? 0 : place_of_kept(keep, static_cast<unsigned>(room - 1)) + 1;
            if (full_at < 32) breaks |= 1u << full_at;
        }
        if (breaks != 0) {
            // The last break starts the line the group leaves: its kept bytes from there.
            const auto last = static_cast<unsigned>(31 - __builtin_clz(breaks));
            length = static_cast<std::size_t>(__builtin_popcount(keep >> last));
        } else {
            length += static_cast<std::size_t>(__builtin_popcount(keep));
        }
        if ((keep | breaks) != 0) end = write_quarters(bytes + at, keep, breaks, end);
        if (end >= full) {
            out.end = end;
            out.drain(output_size);
            end = out.end;
        }
    }
    out.end = end;
    lines.length = length;
    return at;
}

const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}();

#else
constexpr bool has_avx2 = false;
#endif

void convert(const unsigned char* bytes, std::size_t count, Lines& lines, Output& out,
             bool by_groups)
{
    std::size_t at = 0;
#if defined(__x86_64__)
    if (by_groups) at = convert_groups(bytes, count, lines, out);
#else
    (void)by_groups;
#endif
    // The rest a byte at a time, draining often enough for a CR LF per byte.
    while (at < count) {
        const std::size_t step = std::min<std::size_t>(count - at, step_room / 4);
        convert_bytes(bytes + at, step, lines, out);
        out.drain_if_full();
        at += step;
    }
}

std::uint64_t count_lines(int source)
{
    auto block = std::make_unique<unsigned char[]>(read_size);
    std::size_t length = 0;
    std::uint64_t flushed = 0;
    for (;;) {
        const ssize_t got = ::read(source, block.get(), read_size);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const unsigned char byte = block[static_cast<std::size_t>(i)];
            if (length >= max_line || byte == '\r') {
                ++flushed;
                length = 0;
            }
            length += is_kept(byte) ? 1 : 0;
        }
    }
    // The pass after the last byte reads nothing and still flushes a full line.
    if (length >= max_line) ++flushed;
    return flushed;
}

}  // namespace

int main(int argc, char** argv)
{
    bool by_groups = has_avx2;
    if (argc > 1 && std::string_view(argv[1]) == "--bytes") {
        by_groups = false;
        --argc;
        ++argv;
    }
    const std::string_view option = argc > 1 ? argv[1] : "";
    const bool counting = argc == 3 && option == "--count";
    const bool writing = argc == 4 && option == "--text";
    if (!(argc == 2 || counting || writing)) {
        std::fprintf(stderr,
                     "usage: limit [--bytes] [--text FILE] SOURCE | limit --count SOURCE\n");
        return 2;
    }
    const int source = ::open(argv[argc - 1], O_RDONLY);
    if (source < 0) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    if (counting) {
        std::printf("%llu\n", static_cast<unsigned long long>(count_lines(source)));
        return 0;
    }
    Output out;
    if (writing) {
        out.text = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out.text < 0) {
            std::perror(argv[2]);
            return 1;
        }
    }
    auto block = std::make_unique<unsigned char[]>(read_size);
    Lines lines;
    for (;;) {
        const ssize_t got = ::read(source, block.get(), read_size);
        if (got < 0) {
            std::perror(argv[argc - 1]);
            return 1;
        }
        if (got == 0) break;
        convert(block.get(), static_cast<std::size_t>(got), lines, out, by_groups);
    }
    // The last line, full or not, ends with the end of the source.
    if (lines.length > 0) {
        out.end[0] = '\r';
        out.end[1] = '\n';
        out.end += 2;
    }
    out.drain(static_cast<std::size_t>(out.end - out.start), true);
    return out.ok && (out.text < 0 || ::close(out.text) == 0) ? 0 : 1;
}
