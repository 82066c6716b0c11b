// SPDX-License-Identifier: MIT
// Page sizes, the key "1" and Esc during a conversion, driven as a script drives them: after
// the page-size answer, one byte per flushed line, and the answer of every stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

// The dialogue for source a.txt of `length` bytes, read only, up to the page-size prompt.
std::string dialogue_start(std::uint64_t length)
{
    return start + name_prompt + "a.txt\r\n" + mode_prompt + "1\r\n" + converting("a.txt", length) +
           page_prompt;
}
// Seven lines of three bytes each: line n is flushed when byte 3n is read.
const std::string source = "L1\rL2\rL3\rL4\rL5\rL6\rL7\r";

std::string line(int n) { return "L" + std::to_string(n) + "\r\n"; }
std::string stop_after(int n)
{
    return line(n) + stop(static_cast<std::uint64_t>(3 * n + 1), 21) + "\r\n";
}
std::string lines(int first, int last)
{
    std::string shown;
    for (int n = first; n <= last; ++n) shown += line(n);
    return shown;
}

struct PagingCase : NamedCase {
    std::string page_answer;
    std::string after_answer;  // polled bytes and stop answers, in the order they are taken
    std::string shown;
    std::string errors = {};  // standard error; a run that says something there ends with 1
};

class Paging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(Paging, StopsWhereItMust)
{
    const PagingCase& c = GetParam();
    TempDirectory directory;
    directory.write("a.txt", source);
    const auto run =
        run_program(directory.path(), "a.txt\r1\r" + c.page_answer + "\r" + c.after_answer);
    EXPECT_EQ(run.output, dialogue_start(21) + c.page_answer + "\r\n" + c.shown);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exit_status, c.errors.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    PageSizes, Paging,
    ::testing::Values(
        PagingCase{"EveryLine", "1", "k\rk\rk\rk\rk\rk\rk\r",
                   stop_after(1) + stop_after(2) + stop_after(3) + stop_after(4) + stop_after(5) +
                       stop_after(6) + stop_after(7) + the_end},
        PagingCase{"ThreeCountedAfreshAfterTheKeyOne", "3", "k1\rkkk\rkk",
                   line(1) + stop_after(2) + lines(3, 4) + stop_after(5) + lines(6, 7) + the_end},
        PagingCase{"NineteenRoundsToSingleAndStops", "2.9999999", "kkk\rkkk\rk",
                   lines(1, 2) + stop_after(3) + lines(4, 5) + stop_after(6) + line(7) + the_end},
        PagingCase{"NoneForReturn", "", "kkkkkkk", lines(1, 7) + the_end},
        PagingCase{"NoneForZero", "0", "kkkkkkk", lines(1, 7) + the_end},
        PagingCase{"NoneForAFraction", "2.5", "kkkkkkk", lines(1, 7) + the_end},
        PagingCase{"NoneForANegativeSize", "-4", "kkkkkkk", lines(1, 7) + the_end},
        PagingCase{"NoneForATinySize", "1E-50", "kkkkkkk", lines(1, 7) + the_end},
        PagingCase{"NoneForText", "abc", "kkkkkkk", lines(1, 7) + the_end},
        PagingCase{"TheKeyOneStopsWhateverTheSize", "", "k1\rkkkk1\r",
                   line(1) + stop_after(2) + lines(3, 6) + stop_after(7) + the_end},
        PagingCase{"EscAtAStopErasesTheAnswerAndGoesOn", "1", "k\x1b\rk\x1b\r\x1b",
                   stop_after(1) + stop_after(2) + line(3)},
        PagingCase{"EscAsTheKeyEndsTheRun", "", "kk\x1b", lines(1, 3)},
        PagingCase{"TooLargeForSingleEndsThroughTheTrap", "1E39", "kkkkkkk", missing("a.txt"),
                   "stratto: page size 1E39: too large\n"},
        PagingCase{"TooLargeForDoubleEndsThroughTheTrap", "1E309", "", missing("a.txt"),
                   "stratto: page size 1E309: too large\n"},
        PagingCase{"BadSuffixEndsThroughTheTrap", "1.5%", "", missing("a.txt"),
                   "stratto: page size 1.5%: does not fit its type suffix\n"},
        // A code page 437 letter is told as the UTF-8 a Linux user reads.
        PagingCase{"ALetterOfTheAnswerIsToldAsUtf8", "1E39\x85", "", missing("a.txt"),
                   "stratto: page size 1E39\xc3\xa0: too large\n"}),
    CaseName());

TEST(Paging, StopAtTheLastByteShowsAPositionPastTheLength)
{
    TempDirectory directory;
    directory.write("a.txt", std::string(79, 'x'));
    const auto run = run_program(directory.path(), "a.txt\r1\r1\rk\r");
    EXPECT_EQ(run.output, dialogue_start(79) + "1\r\n" + std::string(79, 'x') + "\r\n" +
                              stop(80, 79) + "\r\n" + the_end);
}

TEST(Paging, RefusedStopAnswerAsksWithTheStopPromptAlone)
{
    TempDirectory directory;
    directory.write("a.txt", "a\rb\r");
    const auto run = run_program(directory.path(), "a.txt\r1\r1\rka,b\r\rk\r");
    EXPECT_EQ(run.output, dialogue_start(4) + "1\r\n" + "a\r\n" + stop(3, 4) + "a,b\r\n" + "\r\n" +
                              restart + "\r\nReturn=continua --------------\r\n" + "b\r\n" +
                              stop(5, 4) + "\r\n" + the_end);
}

}  // namespace
}  // namespace stratto::test
