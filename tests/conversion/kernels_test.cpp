// SPDX-License-Identifier: MIT
// Every way of converting gives the bytes of the byte loop, and the byte loop gives what the
// conversion rule says: over the benchmark corpora and random sources, with stops, room and
// read-ahead blocks that end at the edges of the vector groups and beside them.
#include "conversion/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "support/conversion_model.h"
#include "support/converted_text.h"
#include "support/named_case.h"

namespace stratto::test {
namespace {

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// What a conversion gives: every line with its end, and for each stop the bytes read when its
// line was flushed (the place a pause shows).
struct Converted {
    std::string output;
    std::vector<std::size_t> stop_places;
    std::size_t run_bytes = 0;  // bytes the runs of lines took
    bool operator==(const Converted& other) const
    {
        return output == other.output && stop_places == other.stop_places;
    }
};

// How the loop around the kernels is driven.
struct Drive {
    const char* name;
    std::set<std::size_t> stops;  // lines, from 0, whose key stops the run: no run goes past one
    std::size_t room;             // bytes a run may write before it must give up
    std::size_t block;            // the read-ahead block
};

// The rule read plainly, one byte at a time, with none of the kernels.
Converted by_the_rule(std::string_view source, const LineRule& rule,
                      const std::set<std::size_t>& stops)
{
    const LineEnd end = rule.line_end;
    Converted converted;
    std::string line;
    std::size_t lines = 0;
    const auto flush = [&](std::size_t place) {
        converted.output += line;
        converted.output += line_end_bytes(end);
        line.clear();
        if (stops.contains(lines++)) converted.stop_places.push_back(place);
    };
    for (std::size_t at = 0; at < source.size(); ++at) {
        const auto byte = static_cast<unsigned char>(source[at]);
        const bool line_end = byte == '\r' || (rule.line_feeds && byte == '\n' &&
                                               (at == 0 || source[at - 1] != '\r'));
        if (line.size() == 79 || line_end) {
            flush(at + 1);
            if (line_end) continue;
        }
        if (byte >= 32 && byte <= 126) line.push_back(static_cast<char>(byte));
    }
    // The last read gives nothing and still flushes a full line; a shorter one ends the run.
    if (line.size() == 79) {
        flush(source.size());
    } else if (!line.empty()) {
        converted.output += line;
        converted.output += line_end_bytes(end);
    }
    return converted;
}

// The conversion loop of the program, around the kernels of `path`.
Converted by_path(KernelPath path, std::string_view source, const LineRule& rule,
                  const Drive& drive)
{
    const LineEnd end = rule.line_end;
    Converted converted;
    std::array<char, 96> line{};
    std::size_t length = 0;
    bool block_ended_in_return = false;
    std::size_t lines = 0;
    const auto flush = [&](std::size_t place) {
        converted.output.append(line.data(), length);
        converted.output += line_end_bytes(end);
        if (drive.stops.contains(lines++)) converted.stop_places.push_back(place);
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    for (std::size_t first = 0; first < source.size(); first += drive.block) {
        const std::span<const unsigned char> block(bytes + first,
                                                   std::min(drive.block, source.size() - first));
        std::size_t at = 0;
        const auto skip_line_feed = [&] {
            const bool after_return = at == 0 ? block_ended_in_return : block[at - 1] == '\r';
            at += skip_line_feed_after_return(rule, block.subspan(at), after_return);
        };
        for (;;) {
            skip_line_feed();
            if (block.size() - at >= 32) {
                const auto next_stop = drive.stops.lower_bound(lines);
                const std::size_t max_lines =
                    next_stop == drive.stops.end() ? unlimited : *next_stop - lines;
                // Exactly as large as the run may write, so that the sanitizer sees a byte more.
                const auto window = std::make_unique_for_overwrite<char[]>(length + drive.room +
                                                                           line_run_group_room);
                std::memcpy(window.get(), line.data(), length);
                LineRun run{window.get() + length, length, window.get()};
                const std::size_t used = run_lines(path, rule, block.subspan(at), run, max_lines,
                                                   window.get() + drive.room);
                EXPECT_EQ(used % 32, 0u);
                EXPECT_LE(run.lines, max_lines);
                converted.output.append(window.get(), run.lines_end);
                lines += run.lines;
                length = run.length;
                std::memcpy(line.data(), run.lines_end, length);
                at += used;
                converted.run_bytes += used;
            }
            skip_line_feed();
            at += keep_bytes(path, rule, block.subspan(at), line.data(), length);
            if (at == block.size()) break;
            flush(first + at + 1);
            length = 0;
            const unsigned char byte = block[at++];
            line[length] = static_cast<char>(byte);
            length += printable_set[byte];
        }
        block_ended_in_return = block.back() == '\r';
    }
    if (length >= max_line) {
        flush(source.size());
    } else if (length != 0) {
        converted.output.append(line.data(), length);
        converted.output += line_end_bytes(end);
    }
    return converted;
}

std::string corpus(void (*fill)(bench::Random&, std::string&, std::size_t), std::size_t size)
{
    bench::Random random;
    std::string out;
    fill(random, out, size);
    return out;
}

// Lines of `length` bytes, each ended by a CR: their flushes fall on one place of every group.
std::string lines_of(std::size_t length, std::size_t size)
{
    std::string out;
    for (std::size_t at = 0; out.size() < size; ++at) {
        out.push_back(at % length == length - 1 ? '\r' : static_cast<char>('a' + at % 26));
    }
    return out;
}

// Lines of `length` bytes, the last of them `end`: with a length beside 32 the end moves by a
// byte a line, so a CR LF falls across every edge of a group and of a block of 31 or 33.
std::string lines_ended(std::size_t length, std::string_view end, std::size_t size)
{
    std::string out;
    while (out.size() < size) {
        for (std::size_t at = 0; at + end.size() < length; ++at) {
            out.push_back(static_cast<char>('a' + at % 26));
        }
        out += end;
    }
    return out;
}

// CRs, LFs and two letters in any order: every pair and run of line ends, anywhere.
std::string line_end_noise(std::size_t size)
{
    static constexpr std::string_view set = "\r\n\r\nab";
    std::uint64_t state = 0x1F83D9ABFB41BD6Bull;
    std::string out;
    while (out.size() < size) out.push_back(set[next_random(state) % set.size()]);
    return out;
}

std::string without_returns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

void prose(bench::Random& random, std::string& out, std::size_t size)
{
    bench::fill_lines(random, out, size, 40);
}

void short_lines(bench::Random& random, std::string& out, std::size_t size)
{
    bench::fill_lines(random, out, size, 10);
}

struct Source : NamedCase {
    std::string bytes;
};

const std::size_t corpus_size = 48 * 1024;

const Source sources[] = {
    {{"prose"}, corpus(prose, corpus_size)},
    {{"short"}, corpus(short_lines, corpus_size)},
    {{"runs"}, corpus(bench::fill_runs, corpus_size)},
    {{"binary"}, corpus(bench::fill_binary, corpus_size)},
    {{"nul"}, std::string(corpus_size, '\0')},
    {{"cr"}, std::string(corpus_size, '\r')},
    {{"random"}, random_bytes(corpus_size, 7)},
    {{"cr_at_every_32nd"}, lines_of(32, 8192)},
    {{"cr_at_every_31st"}, lines_of(31, 8192)},
    {{"cr_at_every_33rd"}, lines_of(33, 8192)},
    {{"full_lines_of_79"}, std::string(8192, 'x')},
    {{"full_line_then_cr"}, lines_of(80, 8192)},
    {{"linux_prose"}, without_returns(corpus(prose, corpus_size))},
    {{"lf"}, std::string(8192, '\n')},
    {{"line_end_noise"}, line_end_noise(16384)},
    {{"lf_at_every_32nd"}, lines_ended(32, "\n", 8192)},
    {{"crlf_at_every_31st"}, lines_ended(31, "\r\n", 8192)},
    {{"crlf_at_every_33rd"}, lines_ended(33, "\r\n", 8192)},
    {{"lfcr_at_every_33rd"}, lines_ended(33, "\n\r", 8192)},
    {{"lines_of_78_then_lf"}, lines_ended(79, "\n", 8192)},
    {{"full_line_then_lf"}, lines_ended(80, "\n", 8192)},
    {{"full_line_then_crlf"}, lines_ended(81, "\r\n", 8192)},
    {{"lines_of_80_then_lf"}, lines_ended(81, "\n", 8192)},
};

// Each line end, with and without line feeds.
constexpr LineRule rules[] = {
    {LineEnd::cr_lf, false},
    {LineEnd::lf, false},
    {LineEnd::cr_lf, true},
    {LineEnd::lf, true},
};

std::string rule_name(const LineRule& rule)
{
    return std::string(rule.line_end == LineEnd::lf ? "LF ends" : "CR LF ends") +
           (rule.line_feeds ? ", line feeds" : "");
}

// Stops at the lines whose flushing byte is the first or last of a group, or beside one.
std::set<std::size_t> stops_at_group_edges(std::string_view source, const LineRule& rule)
{
    std::set<std::size_t> every;
    for (std::size_t line = 0; line <= source.size(); ++line) every.insert(line);
    const Converted all = by_the_rule(source, rule, every);
    std::set<std::size_t> stops;
    for (std::size_t line = 0; line < all.stop_places.size(); ++line) {
        const std::size_t in_group = (all.stop_places[line] - 1) % 32;
        if (in_group <= 1 || in_group >= 30) stops.insert(line);
    }
    return stops;
}

std::vector<Drive> drives(std::string_view source, const LineRule& rule)
{
    constexpr std::size_t block = 64 * 1024;
    return {
        {"free", {}, block, block},
        {"every_line_stops", stop_every(1, source.size()), block, block},
        {"every_seventh_line_stops", stop_every(7, source.size()), block, block},
        {"stops_at_group_edges", stops_at_group_edges(source, rule), block, block},
        {"no_room", {}, 0, block},
        {"room_of_a_group", {}, 32, block},
        {"room_beside_groups", stop_every(5, source.size()), 97, block},
        {"blocks_beside_groups", stop_every(3, source.size()), block, 4096 + 7},
        {"blocks_of_33", {}, block, 33},
        {"blocks_of_31", {}, block, 31},
    };
}

class Kernels : public ::testing::TestWithParam<Source> {};

TEST_P(Kernels, TheByteLoopGivesWhatTheRuleSays)
{
    const std::string& source = GetParam().bytes;
    for (const LineRule& rule : rules) {
        SCOPED_TRACE(rule_name(rule));
        // The rule read here is the one the model outside the loops reads.
        ASSERT_EQ(by_the_rule(source, rule, {}).output,
                  converted_text(source, rule.line_feeds, line_end_bytes(rule.line_end)));
        for (const Drive& drive : drives(source, rule)) {
            SCOPED_TRACE(drive.name);
            EXPECT_EQ(by_path(KernelPath::byte_loop, source, rule, drive),
                      by_the_rule(source, rule, drive.stops));
        }
    }
}

TEST_P(Kernels, EveryPathGivesTheBytesOfTheByteLoop)
{
    const std::string& source = GetParam().bytes;
    for (const KernelPath path : {KernelPath::group_scan, KernelPath::line_runs}) {
        SCOPED_TRACE(static_cast<int>(path));
        if (!has_path(path)) continue;
        for (const LineRule& rule : rules) {
            SCOPED_TRACE(rule_name(rule));
            for (const Drive& drive : drives(source, rule)) {
                SCOPED_TRACE(drive.name);
                const Converted converted = by_path(path, source, rule, drive);
                EXPECT_EQ(converted, by_path(KernelPath::byte_loop, source, rule, drive));
                // A run that never ran would give the same bytes: it must take most of them
                // where nothing stops it.
                if (path == KernelPath::line_runs && drive.stops.empty() && drive.room > 1024 &&
                    drive.block > 1024) {
                    EXPECT_GT(converted.run_bytes, source.size() / 2);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Kernels, ::testing::ValuesIn(sources), CaseName{});

// The group scan takes whole groups while the line only grows, and leaves to the byte loop
// the group that holds a line end or that would fill the line.
struct GroupCase : NamedCase {
    std::string bytes;
    std::size_t length;  // the line's kept characters before
    std::size_t used;
    bool line_feeds = false;
};

class GroupScan : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupScan, TakesTheGroupsThatOnlyGrowTheLine)
{
    if (!has_path(KernelPath::group_scan)) GTEST_SKIP() << "no group scan on this CPU";
    const GroupCase& row = GetParam();
    std::array<char, 96> line{};
    std::size_t length = row.length;
    const std::size_t used = keep_groups(
        LineRule{LineEnd::cr_lf, row.line_feeds},
        std::span(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size()),
        line.data(), length);
    EXPECT_EQ(used, row.used);
}

const GroupCase group_cases[] = {
    {{"two_printable_groups"}, std::string(32, 'a'), 0, 32},
    {{"a_group_and_a_short_tail"}, std::string(31, 'a'), 0, 16},
    {{"up_to_a_cr"}, std::string(20, 'a') + "\r" + std::string(11, 'a'), 0, 20},
    {{"a_group_that_would_fill"}, std::string(32, 'a'), 64, 0},
    {{"a_group_that_leaves_one_short"}, std::string(16, 'a'), 62, 16},
    {{"past_a_lf"}, std::string(20, 'a') + "\n" + std::string(11, 'a'), 0, 32},
    {{"up_to_a_lf_with_line_feeds"},
     std::string(20, 'a') + "\n" + std::string(11, 'a'),
     0,
     20,
     true},
    {{"up_to_a_cr_with_line_feeds"},
     std::string(20, 'a') + "\r" + std::string(11, 'a'),
     0,
     20,
     true},
};

INSTANTIATE_TEST_SUITE_P(Groups, GroupScan, ::testing::ValuesIn(group_cases), CaseName{});

}  // namespace
}  // namespace stratto::test
