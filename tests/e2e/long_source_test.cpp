// SPDX-License-Identifier: MIT
// Sources long enough to cross read-ahead blocks, with every byte value, every place of a CR and
// every place where a line fills: the run must show and write what one pass per byte gives,
// and every stop must show the place reached at the byte that flushed its line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/conversion_model.h"
#include "support/named_case.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

std::string every_byte_at_every_offset()
{
    std::string source;
    for (int offset = 0; offset < 20; ++offset) {
        source.append(static_cast<std::size_t>(offset), 'a');
        for (int code = 0; code < 256; ++code) source.push_back(static_cast<char>(code));
    }
    return source;
}

std::string returns_and_full_lines_at_every_place()
{
    std::string source;
    for (std::size_t length = 0; length <= 100; ++length) {
        source.append(length, 'c');
        source.push_back('\r');
    }
    // Lines that fill at every place of a group, followed by a group's worth of bytes that are
    // never kept: the flush comes at the first of them all the same.
    for (std::size_t length = 60; length <= 100; ++length) {
        for (std::size_t at = 0; at < length; ++at)
            source.push_back(static_cast<char>('A' + at % 26));
        source += "\x80\x1f\x7f";
        source.append(14, '\xff');
    }
    return source;
}

std::string text_lines(std::size_t size)
{
    static const char* const words[] = {"riga",         "perch\x82", "\tcol",
                                        "caff\xc3\xa8", "x",         "fine\x1a"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::string source;
    while (source.size() < size) {
        const std::size_t words_in_line = next_random(state) % 40;
        for (std::size_t word = 0; word < words_in_line; ++word) {
            source += words[next_random(state) % 6];
            source += ' ';
        }
        source += "\r\n";
    }
    return source;
}

struct LongSourceCase : NamedCase {
    std::string source;
    std::size_t stop_every;  // the key "1" at every this many lines
};

class LongSource : public ::testing::TestWithParam<LongSourceCase> {};

TEST_P(LongSource, GivesWhatOnePassPerByteGives)
{
    const LongSourceCase& c = GetParam();
    const ModelRun expected = model(c.source, {.stops = stop_every(c.stop_every, c.source.size())});
    TempDirectory directory;
    directory.write("a.txt", c.source);

    const auto run = run_program(directory.path(), expected.input);

    EXPECT_EQ(run.output, expected.output);
    EXPECT_EQ(directory.read("STRATTO.TXT"), expected.text_file);
    EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LongSource,
    ::testing::Values(LongSourceCase{"EveryByteAtEveryOffset", every_byte_at_every_offset(), 1},
                      LongSourceCase{"ReturnsAndFullLinesAtEveryPlace",
                                     returns_and_full_lines_at_every_place(), 1},
                      LongSourceCase{"RandomBytesAcrossReadAheadBlocks",
                                     random_bytes(150000, 0x2545F4914F6CDD1Dull), 211},
                      LongSourceCase{"TextLinesAcrossReadAheadBlocks", text_lines(150000), 389}),
    CaseName());

}  // namespace
}  // namespace stratto::test
