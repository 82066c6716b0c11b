// SPDX-License-Identifier: MIT
// With -l a LF ends a line as a CR does, except directly after a CR. In the dialogue every byte
// of standard output and of STRATTO.TXT, every stop and the place it shows, and where Esc or
// the end of the keys ends the run must be what one pass per byte gives: the model.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/as_model.h"
#include "support/conversion_model.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace stratto::test {
namespace {

constexpr std::size_t block = read_ahead_block;

// Lines of `mean` bytes or so, each ended by `end`.
std::string lines_ended_by(const std::string& end, std::size_t size, std::size_t mean)
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull + mean;
    std::string source;
    while (source.size() < size) {
        const std::size_t length = mean / 2 + next_random(state) % mean;
        for (std::size_t at = 0; at < length; ++at) {
            source.push_back(at % 7 == 6 ? ' ' : static_cast<char>('a' + next_random(state) % 26));
        }
        source += end;
    }
    return source;
}

// Lines of 78 to 80 characters, each ended by one of the ends in turn.
std::string full_lines()
{
    static const char* const ends[] = {"\n", "\r\n", "\n\r", "\r", "\n\n"};
    std::string source;
    for (std::size_t line = 0; source.size() < 200000; ++line) {
        source.append(78 + line % 3, static_cast<char>('a' + line % 26));
        source += ends[line / 3 % 5];
    }
    return source;
}

// Bytes drawn from CR, LF and two letters: every pair and run of line ends, anywhere.
std::string line_end_noise(std::size_t size)
{
    static constexpr char set[] = {'\r', '\n', 'a', 'b', '\n', '\r'};
    std::uint64_t state = 0x1F83D9ABFB41BD6Bull;
    std::string source;
    while (source.size() < size) source.push_back(set[next_random(state) % sizeof set]);
    return source;
}

// A CR LF split by every read-ahead block's edge, the rest Linux lines.
std::string pairs_across_blocks()
{
    return split_at_blocks(lines_ended_by("\n", 4 * block + 100, 30));
}

struct ShapeCase : NamedCase {
    std::string source;
};

const ShapeCase shapes[] = {
    {{"LinuxProse"}, lines_ended_by("\n", 200000, 40)},
    {{"LinuxShortLines"}, lines_ended_by("\n", 200000, 6)},
    {{"CrLfProse"}, lines_ended_by("\r\n", 200000, 40)},
    {{"LfCr"}, lines_ended_by("\n\r", 200000, 20)},
    {{"FullLines"}, full_lines()},
    {{"LineEndNoise"}, line_end_noise(200000)},
    {{"PairsAcrossBlocks"}, pairs_across_blocks()},
    {{"AllLf"}, std::string(300000, '\n')},
};

class LineFeeds : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LineFeeds, EndLinesInTheDialogueAsTheModelSays)
{
    const std::string& source = GetParam().source;
    struct Named {
        const char* name;
        Script script;
    };
    const Named scripts[] = {
        {"plain keys, show only", {.writing = false, .line_feeds = true}},
        {"plain keys, writing", {.line_feeds = true}},
        {"a stop every 211 lines", {.stops = stop_every(211, source.size()), .line_feeds = true}},
        {"page size 389", {.page_size = 389, .line_feeds = true}},
        {"Esc at line 4097", {.escape_at = 4097, .line_feeds = true}},
    };
    for (const Named& named : scripts) {
        SCOPED_TRACE(named.name);
        const ModelRun expected = model(source, named.script);
        TempDirectory directory;
        directory.write("a.txt", source);
        const ProgramRun run =
            StartedProgram(directory.path(), expected.input, std::map<std::string, std::string>{},
                           std::vector<std::string>{"-l"})
                .wait();
        expect_as_model(expected, run, directory, named.script.writing);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LineFeeds, ::testing::ValuesIn(shapes), CaseName{});

// Without -l a LF is a byte like any other that is not kept.
TEST(LineFeeds, AreDroppedWithoutTheOption)
{
    const std::string source = lines_ended_by("\n", 20000, 30);
    const ModelRun expected = model(source, Script{});
    TempDirectory directory;
    directory.write("a.txt", source);
    const ProgramRun run = run_program(directory.path(), expected.input);
    ASSERT_TRUE(same_bytes(run.output, expected.output));
    ASSERT_TRUE(same_bytes(directory.read("STRATTO.TXT"), expected.text_file));
}

}  // namespace
}  // namespace stratto::test
