// SPDX-License-Identifier: MIT
#pragma once
// The deterministic text of the benchmark sources, shared by the corpus generator and the
// micro-benchmarks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace stratto::bench {

// xorshift64*: fixed seed, so the corpora never change.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

constexpr std::array<std::string_view, 24> words = {
    "il",        "file",      "della",       "conversione",  "testo",   "perch\x82",
    "citt\x85",  "pi\x97",    "cos\xc3\xac", "caff\xc3\xa8", "per",     "riga",
    "lunghezza", "\tcolonna", "byte",        "con",          "schermo", "\x8a",
    "ancora",    "tasto",     "pagina",      "fine",         "stampa",  "\t"};

// Lines of words of about `mean` bytes, each ended by CR LF.
inline void fill_lines(Random& random, std::string& out, std::size_t bytes, std::size_t mean)
{
    while (out.size() < bytes) {
        const std::size_t target = mean / 2 + random.below(mean);
        std::size_t line = 0;
        while (line < target) {
            const std::string_view word = words[random.below(words.size())];
            out.append(word);
            line += word.size();
            if (line < target) {
                out.push_back(' ');
                ++line;
            }
        }
        out.append("\r\n");
    }
    out.resize(bytes);
}

// Runs of 79 printable characters, each followed by a line feed: every line breaks because it
// is full, never at a CR.
inline void fill_runs(Random& random, std::string& out, std::size_t bytes)
{
    while (out.size() < bytes) {
        for (int at = 0; at < 79; ++at) out.push_back(static_cast<char>(33 + random.below(94)));
        out.push_back('\n');
    }
    out.resize(bytes);
}

inline void fill_binary(Random& random, std::string& out, std::size_t bytes)
{
    const std::size_t first = out.size();
    out.resize(first + bytes);
    for (std::size_t i = 0; i < bytes; i += 8) {
        const std::uint64_t value = random.next();
        std::memcpy(out.data() + first + i, &value, std::min<std::size_t>(8, bytes - i));
    }
}

}  // namespace stratto::bench
