// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "program/conversion_loop.h"
#include "program/dialogue.h"
#include "program/ending.h"

namespace stratto {

class Console;
class ChannelTable;

// The filter: each file converted in turn by the same loop as the dialogue's, its lines on
// the console's redirected output and nothing else: no dialogue, no screen, no key, no text
// file. A file that fails gets its line on standard error at once, and the next one goes on.
// `run` never returns: the end throws ProcessEnd towards main, with status 1 when a file
// failed.
class Filter final : private StopPrompt {
public:
    Filter(Console& console, ChannelTable& channels, GivenAnswers given);
    [[noreturn]] void run();

private:
    void convert_file(const std::string& file);
    // Never asked: no key stops the filter, and it has no page size.
    void ask_to_go_on(std::int64_t, std::int64_t) override {}
    [[noreturn]] void end(int signal);

    Console& console_;
    ChannelTable& channels_;
    GivenAnswers given_;
    RunState run_;
    bool a_file_failed_ = false;
};

}  // namespace stratto
