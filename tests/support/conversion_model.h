// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace stratto::test {

inline constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// The keys of a run, counted in lines flushed inside the loop from 0.
struct Script {
    std::size_t escape_at = none;      // the key of this line is Esc
    std::set<std::size_t> stops = {};  // the key of these lines is "1"
    std::size_t page_size = 0;         // 0: Return, no automatic stop
    std::size_t keys = none;           // the input ends after this many keys
    std::size_t file_limit = none;     // STRATTO.TXT cannot grow past this many bytes
    bool writing = true;
    bool line_feeds = false;  // -l: a LF ends a line too, except directly after a CR
};

// What a run of the source "a.txt" gives: its input, standard output, STRATTO.TXT, and how
// it ends (a text file past its limit fails, in the loop or at the close).
struct ModelRun {
    std::string input;
    std::string output;
    std::string text_file;
    int exit_status = 0;
    std::string errors;  // standard error
};

// The line-by-line program, one pass per byte and one key step per flushed line.
ModelRun model(const std::string& source, const Script& script);

// The key "1" at every `lines`-th line of a source of `size` bytes.
std::set<std::size_t> stop_every(std::size_t lines, std::size_t size);

// A small, fast, deterministic generator for test sources.
std::uint64_t next_random(std::uint64_t& state);
std::string random_bytes(std::size_t size, std::uint64_t seed);

// The program reads its source ahead in blocks of this many bytes.
inline constexpr std::size_t read_ahead_block = 64 * 1024;

// `source` with a CR as the last byte of every read-ahead block and its LF as the first of the
// next.
std::string split_at_blocks(std::string source);

}  // namespace stratto::test
