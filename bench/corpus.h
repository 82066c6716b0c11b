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

inline void fill_text(Random& random, std::string& out, std::size_t bytes)
{
    while (out.size() < bytes) {
        // Mostly short lines, some longer than a screen row so that they break at 79.
        const std::size_t target = random.below(8) == 0 ? 80 + random.below(200) : random.below(78);
        std::size_t line = 0;
        while (line < target) {
            const std::string_view word = words[random.below(words.size())];
            out.append(word);
            out.push_back(' ');
            line += word.size() + 1;
        }
        out.append("\r\n");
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
