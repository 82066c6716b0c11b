// SPDX-License-Identifier: MIT
// The benchmarks' limit program is a baseline only while it does stratto's work: on every corpus
// it must give the lines stratto shows on a redirected output, and the same text file, its
// own way (four bytes a shuffle) as well as a byte at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/dialogue_texts.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace stratto::test {
namespace {

// Large enough to cross the limit's reads and writes and stratto's read-ahead blocks.
constexpr std::size_t corpus_bytes = 300'000;

void run_shell(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Standard output without the dialogue before the first line and the messages after the last.
std::string lines_of(const std::string& output)
{
    const std::string head = dialogue::page_prompt + "\r\n";
    const std::size_t first = output.find(head);
    const std::size_t last = output.rfind(dialogue::the_end);
    if (first == std::string::npos || last == std::string::npos) return "no dialogue: " + output;
    return output.substr(first + head.size(), last - first - head.size());
}

class LimitProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(LimitProgram, GivesStrattosLinesAndTextFile)
{
    TempDirectory directory;
    const std::string at = directory.path().string() + "/";
    run_shell(std::string(STRATTO_CORPUS) + " " + GetParam() + " " + std::to_string(corpus_bytes) +
              " " + at + "a.txt");
    run_shell(std::string(STRATTO_LIMIT) + " " + at + "a.txt > " + at + "shown");
    run_shell(std::string(STRATTO_LIMIT) + " --text " + at + "limit.txt " + at + "a.txt > " + at +
              "written");
    run_shell(std::string(STRATTO_LIMIT) + " --count " + at + "a.txt > " + at + "count");
    const auto keys = std::string(std::stoul(directory.read("count")), 'k');

    const auto shown = run_program(directory.path(), "a.txt\r1\r\r" + keys);
    EXPECT_TRUE(same_bytes(lines_of(shown.output), directory.read("shown")));
    EXPECT_FALSE(directory.exists("STRATTO.TXT"));

    const auto written = run_program(directory.path(), "a.txt\r\r\r" + keys);
    EXPECT_TRUE(same_bytes(lines_of(written.output), directory.read("written")));
    EXPECT_TRUE(same_bytes(directory.read("STRATTO.TXT"), directory.read("limit.txt")));
    EXPECT_TRUE(same_bytes(directory.read("written"), directory.read("shown")));

    // The byte-by-byte way, for a CPU without AVX2.
    run_shell(std::string(STRATTO_LIMIT) + " --bytes --text " + at + "bytes.txt " + at +
              "a.txt > " + at + "bytes");
    EXPECT_TRUE(same_bytes(directory.read("bytes"), directory.read("shown")));
    EXPECT_TRUE(same_bytes(directory.read("bytes.txt"), directory.read("limit.txt")));
}

INSTANTIATE_TEST_SUITE_P(Corpora, LimitProgram,
                         ::testing::Values("prose", "short", "runs", "binary", "libs", "nul", "cr"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace
}  // namespace stratto::test
