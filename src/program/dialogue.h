// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/kernels.h"
#include "program/conversion_loop.h"
#include "program/ending.h"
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

// The program's own logic: the dialogue, which asks and opens, the conversion of the source it
// opened, and the end of the run, with the one trap that every failure of theirs reaches.
// `run` never returns: every ending throws ProcessEnd towards main.
class Dialogue final : private StopPrompt {
public:
    // `path` is the tests' choice; the program takes the fastest.
    Dialogue(Console& console, ChannelTable& channels, GivenAnswers given = {},
             KernelPath path = fastest_path());
    [[noreturn]] void run();

private:
    void converse();
    void list_directory();
    void ask_page_size();
    void convert();
    void ask_to_go_on(std::int64_t position, std::int64_t length) override;
    [[noreturn]] void end_of_run();
    [[noreturn]] void close_and_end(int signal);
    void trap(const Failure& failed);
    void at(std::uint16_t site) { site_ = site; }

    Console& console_;
    ChannelTable& channels_;
    GivenAnswers given_;
    KernelPath path_;
    RunState run_;
    std::uint16_t site_ = 0;

    Text file_name_;
    Text mode_answer_;
    Text page_answer_;
    Text pause_answer_;
    // Single precision on purpose: the page size is narrowed to it (2.9999999 stops every 3
    // lines).
    float page_size_ = 0;
    bool writing_ = false;
    TextFileCopy text_copy_;
    NoCopy no_copy_;
    // Made once the dialogue has opened the source; what it showed decides the end's message.
    std::optional<ConversionLoop> loop_;
};

}  // namespace stratto
