// SPDX-License-Identifier: MIT
// The limit: the conversion's byte work and nothing else, as fast as this CPU does it. It keeps
// the codes 32..126, ends a line at a CR or at the first byte after 79 kept characters, ends
// every line with CR LF, and writes the lines exactly as stratto's show mode writes them to a
// redirected standard output (without the dialogue around them), in 64 KiB writes.
//   limit SOURCE                the lines on standard output
//   limit --text FILE SOURCE    the same, and FILE written in 512-byte writes, as STRATTO.TXT is
//   limit --count SOURCE        how many lines the conversion loop flushes (one key each)
//   limit --bytes ...           either of the first two, a byte at a time even with AVX2
#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// What one step may write past the output's fill mark: a group's bytes, a CR LF per byte,
// and the unaligned tail of a copy.
constexpr std::size_t step_room = 256;

constexpr std::array<bool, 256> kept = [] {
    std::array<bool, 256> table{};
    for (int code = 32; code <= 126; ++code) table[static_cast<std::size_t>(code)] = true;
    return table;
}();

// Where the lines go: a buffer written out in whole 64 KiB writes, and the same bytes to the
// text file in 512-byte writes.
struct Output {
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(output_size + step_room);
    char* end = buffer.get();
    int text = -1;
    bool ok = true;

    void drain(std::size_t count)
    {
        ok = write_all(1, buffer.get(), count) && ok;
        if (text >= 0) {
            for (std::size_t at = 0; at < count; at += text_block) {
                ok = write_all(text, buffer.get() + at, std::min(text_block, count - at)) && ok;
            }
        }
        const std::size_t rest = static_cast<std::size_t>(end - buffer.get()) - count;
        std::memmove(buffer.get(), buffer.get() + count, rest);
        end = buffer.get() + rest;
    }
    void drain_if_full()
    {
        if (end - buffer.get() >= static_cast<std::ptrdiff_t>(output_size)) drain(output_size);
    }
};

// The line being gathered lives in the output: its length is all the state.
struct Lines {
    std::size_t length = 0;
    std::uint64_t flushed = 0;
};

void convert_bytes(const unsigned char* bytes, std::size_t count, Lines& lines, Output& out)
{
    char* end = out.end;
    std::size_t length = lines.length;
    for (std::size_t at = 0; at < count; ++at) {
        const unsigned char byte = bytes[at];
        if (length >= max_line || byte == '\r') {
            end[0] = '\r';
            end[1] = '\n';
            end += 2;
            length = 0;
            ++lines.flushed;
        }
        *end = static_cast<char>(byte);
        end += kept[byte];
        length += kept[byte];
    }
    out.end = end;
    lines.length = length;
}

#if defined(__x86_64__)

// For each mask of eight bytes, the places of its set bits in order.
constexpr std::array<std::uint64_t, 256> pack_low = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((mask & (1u << bit)) != 0) table[mask] |= std::uint64_t{bit} << (8 * slot++);
        }
    }
    return table;
}();
constexpr std::array<std::uint64_t, 256> pack_high = [] {
    std::array<std::uint64_t, 256> table = pack_low;
    for (std::uint64_t& shuffle : table) shuffle += 0x0808080808080808ull;
    return table;
}();

// The kept bytes of a group of 32 packed to `to`, in order; writes up to 32 bytes there.
__attribute__((target("avx2,popcnt"))) inline void pack(__m256i group, std::uint32_t mask, char* to)
{
    const unsigned m0 = mask & 0xFF;
    const unsigned m1 = (mask >> 8) & 0xFF;
    const unsigned m2 = (mask >> 16) & 0xFF;
    const unsigned m3 = mask >> 24;
    const __m256i shuffle = _mm256_setr_epi64x(
        static_cast<long long>(pack_low[m0]), static_cast<long long>(pack_high[m1]),
        static_cast<long long>(pack_low[m2]), static_cast<long long>(pack_high[m3]));
    const __m256i packed = _mm256_shuffle_epi8(group, shuffle);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    const auto c0 = static_cast<std::size_t>(__builtin_popcount(m0));
    const auto c1 = static_cast<std::size_t>(__builtin_popcount(m1));
    const auto c2 = static_cast<std::size_t>(__builtin_popcount(m2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c0), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c0 + c1), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c0 + c1 + c2), _mm_unpackhi_epi64(high, high));
}

__attribute__((target("avx2"))) inline void copy_32(char* to, const char* from)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

// The kept bytes packed aside from `taken` up to `before` go out, then a line end.
__attribute__((target("avx2"))) inline char* end_line(char* end, const char* aside,
                                                      std::size_t& taken, std::size_t before)
{
    copy_32(end, aside + taken);
    end += before - taken;
    taken = before;
    end[0] = '\r';
    end[1] = '\n';
    return end + 2;
}

// Thirty-two bytes a step. A group with no CR that cannot fill the line is packed straight to
// the output; any other group is packed aside and copied out between its line ends.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::size_t
convert_groups(const unsigned char* bytes, std::size_t count, Lines& lines, Output& out)
{
    const __m256i below_printable = _mm256_set1_epi8(31);
    const __m256i delete_code = _mm256_set1_epi8(127);
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    char* end = out.end;
    const char* const full = out.buffer.get() + output_size;
    std::size_t length = lines.length;
    std::uint64_t flushed = lines.flushed;
    alignas(32) char aside[64] = {};
    std::size_t at = 0;
    for (; count - at >= 32; at += 32) {
        const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        // Signed bytes: 128..255 are negative, so "above 31 and not 127" is 32..126.
        const auto keep = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(
            _mm256_cmpeq_epi8(group, delete_code), _mm256_cmpgt_epi8(group, below_printable))));
        const auto returns = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(group, carriage_return)));
        const auto kept_count = static_cast<std::size_t>(__builtin_popcount(keep));
        if (returns == 0 && (length + kept_count < max_line ||
                             (length + kept_count == max_line && (keep >> 31) != 0))) {
            pack(group, keep, end);
            end += kept_count;
            length += kept_count;
        } else {
            pack(group, keep, aside);
            std::size_t taken = 0;  // kept bytes of the group already out
            unsigned start = 0;     // the group's next byte
            if (length + kept_count < max_line) {
                // No line can fill here: only the CRs flush.
                for (std::uint32_t left = returns; left != 0; left = _blsr_u32(left)) {
                    const auto before = static_cast<std::size_t>(
                        __builtin_popcount(_bzhi_u32(keep, _tzcnt_u32(left))));
                    end = end_line(end, aside, taken, before);
                    ++flushed;
                }
                copy_32(end, aside + taken);
                end += kept_count - taken;
                length = kept_count - taken;
                start = 32;
            }
            while (start < 32) {
                const std::uint32_t from = ~0u << start;
                const std::uint32_t later_returns = returns & from;
                const unsigned at_return = later_returns != 0 ? _tzcnt_u32(later_returns) : 32;
                // The first byte after the line's 79th kept character flushes it.
                unsigned at_full = 32;
                const std::size_t room = max_line - length;
                if (room == 0) {
                    at_full = start;
                } else if (room <= 32) {
                    const std::uint32_t later_kept = keep & from;
                    const std::uint32_t last = _pdep_u32(1u << (room - 1), later_kept);
                    if (last != 0) at_full = _tzcnt_u32(last) + 1;
                }
                const unsigned flush_at = at_return < at_full ? at_return : at_full;
                if (flush_at >= 32) {
                    copy_32(end, aside + taken);
                    end += kept_count - taken;
                    length += kept_count - taken;
                    break;
                }
                const auto before =
                    static_cast<std::size_t>(__builtin_popcount(keep & ((1u << flush_at) - 1)));
                end = end_line(end, aside, taken, before);
                length = 0;
                ++flushed;
                start = flush_at == at_return ? flush_at + 1 : flush_at;
                if (start >= 32) break;
            }
        }
        if (end >= full) {
            out.end = end;
            out.drain(output_size);
            end = out.end;
        }
    }
    out.end = end;
    lines.length = length;
    lines.flushed = flushed;
    return at;
}

const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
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
            length += kept[byte];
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
    out.drain(static_cast<std::size_t>(out.end - out.buffer.get()));
    return out.ok && (out.text < 0 || ::close(out.text) == 0) ? 0 : 1;
}
