// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/conversion_rule.h"
#include "conversion/kernels.h"
#include "program/ending.h"
#include "text/line_room.h"
#include "text/text.h"

namespace stratto {

class Console;
class ChannelTable;

// Answers the command line gives to the dialogue's questions, each shown at its prompt as if
// it had been typed there; the questions without one are asked.
// With `filter` there is no dialogue: the answers are not asked for and `file` is unset.
struct GivenAnswers {
    std::optional<std::string> file;  // a Linux path, opened as it stands
    bool read_only = false;           // the mode answer "1"
    std::optional<Text> page_size;    // the page-size answer, in code page 437
    bool line_feeds = false;          // a line feed ends a line as a carriage return does
    // The filter: each of `filter_files` in turn, its lines to standard output. "-" stands
    // for standard input, which is also the one file when none was named.
    bool filter = false;
    std::vector<std::string> filter_files;
    bool crlf = false;  // the filter's lines end in CR LF, as STRATTO.TXT's do, not in LF
};

// The program's own logic: the dialogue, the conversion loop, paging and key control, and
// the end of the run. `run` never returns: every ending throws ProcessEnd towards main.
class Converter {
public:
    // `path` is the tests' choice; the program takes the fastest.
    Converter(Console& console, ChannelTable& channels, GivenAnswers given = {},
              KernelPath path = fastest_path());
    [[noreturn]] void run();

private:
    enum class Step : std::uint8_t { go_on, leave };

    void converse();
    void list_directory();
    void convert();
    void ask_page_size();
    std::size_t convert_run(std::span<const unsigned char> bytes, std::size_t& length);
    [[nodiscard]] bool nothing_follows(std::span<const unsigned char> ahead,
                                       std::size_t at_byte) const;
    Step flush_line();
    Step key_step();
    void take_read_bytes();
    void stop_output();
    [[noreturn]] void end_of_run();
    [[noreturn]] void close_and_end(int signal);
    void trap(const Failure& failed);
    void at(std::uint16_t site) { site_ = site; }

    Console& console_;
    ChannelTable& channels_;
    GivenAnswers given_;
    Process process_;
    std::uint16_t site_ = 0;

    Text escape_text_;
    Text file_name_;
    Text mode_answer_;
    // Room past a full line: every byte is stored before the keep test counts it, and the
    // group scan stores eight at a time.
    static_assert(line_room >= max_line + 16);
    LineRoom current_line_{};
    std::size_t line_length_ = 0;
    // Of the read-ahead block: the bytes that count as read, and those the channel was told of.
    std::size_t block_read_ = 0;
    std::size_t block_taken_ = 0;
    Text page_answer_;
    Text pause_answer_;
    // Kept in the old system's type on purpose, single precision: the page size is narrowed to
    // it, and the count of lines since a stop sticks at 2^24 as it did there.
    float line_flushed_ = 0;
    float lines_since_pause_ = 0;
    float page_size_ = 0;
    bool writing_ = false;
    KernelPath path_;
};

}  // namespace stratto
