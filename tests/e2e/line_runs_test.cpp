// SPDX-License-Identifier: MIT
// With both streams redirected the program converts many lines at once while nothing can stop
// the run. Every byte of standard output and of STRATTO.TXT, every stop, the line at which Esc
// or the end of the keys ends the run, and the lines shown before a text file that fails must
// be what one pass per byte and one key step per line give: the model below.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/as_model.h"
#include "support/conversion_model.h"
#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace stratto::test {
namespace {

// Lines of words of about `mean` bytes with CR LF, accented bytes and tabs among them.
std::string lines_of_words(std::size_t size, std::size_t mean)
{
    static const char* const words[] = {"riga", "perch\x82", "\tcol", "caff\xc3\xa8", "x", "fine"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull + mean;
    std::string source;
    while (source.size() < size) {
        const std::size_t target = mean / 2 + next_random(state) % mean;
        std::string line;
        while (line.size() < target) line += std::string(words[next_random(state) % 6]) + " ";
        source += line + "\r\n";
    }
    return source;
}

std::string runs_of_79(std::size_t size)
{
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    std::string source;
    while (source.size() < size) {
        for (int at = 0; at < 79; ++at)
            source.push_back(static_cast<char>(33 + next_random(state) % 94));
        source.push_back('\n');
    }
    return source;
}

// Every length of line from 0 to 100 ended by CR, then full lines followed by bytes that are
// never kept, then by a CR after them: a full line flushes at the first byte after it, whatever
// it is, so a CR that follows gives an empty line.
std::string every_edge(std::size_t repeats)
{
    std::string source;
    for (std::size_t again = 0; again < repeats; ++again) {
        for (std::size_t length = 0; length <= 100; ++length) {
            source.append(length, static_cast<char>('a' + length % 26));
            source.push_back('\r');
        }
        for (std::size_t length = 75; length <= 85; ++length) {
            source.append(length, 'F');
            source.append(again % 40, '\x80');
            source += "\r\n";
        }
    }
    return source;
}

// Stretches of every length up to 120 of bytes drawn from one of a few sets: groups that keep
// nothing, with and without CRs, beside groups of short lines and of lines that fill.
std::string random_stretches(std::size_t size)
{
    static constexpr std::string_view sets[] = {
        "\r",   std::string_view("\0", 1), std::string_view("\r\0\x80", 3), "ab",
        "ab\r", std::string_view("a\0", 2)};
    std::uint64_t state = 0x1F83D9ABFB41BD6Bull;
    std::string source;
    while (source.size() < size) {
        const std::string_view set = sets[next_random(state) % std::size(sets)];
        for (std::size_t left = next_random(state) % 121; left > 0; --left) {
            source.push_back(set[next_random(state) % set.size()]);
        }
    }
    return source;
}

struct ShapeCase : NamedCase {
    std::string source;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

const std::vector<ShapeCase>& shapes()
{
    static const std::vector<ShapeCase> all = {
        {"Prose", lines_of_words(200000, 40)},
        {"ShortLines", lines_of_words(200000, 10)},
        {"RunsOf79", runs_of_79(200000)},
        {"Binary", random_bytes(200000, 0x1234567887654321ull)},
        {"Nul", std::string(70000, '\0') + "tail\r" + std::string(70000, '\0')},
        {"EveryEdge", every_edge(60)},
        // A line at every byte, more lines than one read of the keys brings.
        {"AllCr", std::string(300000, '\r')},
        {"Stretches", random_stretches(200000)},
        {"AllNul", std::string(300000, '\0')},
    };
    return all;
}

// A run started beside others: the model's expectation, its directory and the program.
struct StartedRun {
    StartedRun(const std::string& source, const Script& run_script)
        : script(run_script), expected(model(source, script))
    {
        directory.write("a.txt", source);
        program.emplace(directory.path(), expected.input, std::map<std::string, std::string>{});
    }
    Script script;
    ModelRun expected;
    TempDirectory directory;
    std::optional<StartedProgram> program;
};

void expect_as_model(const std::string& source, const Script& script)
{
    const ModelRun expected = model(source, script);
    TempDirectory directory;
    directory.write("a.txt", source);
    const ProgramRun run =
        script.file_limit == none
            ? run_program(directory.path(), expected.input)
            : run_program_with_file_limit(directory.path(), expected.input, script.file_limit);
    expect_as_model(expected, run, directory, script.writing);
}

// Many short runs, a few at a time side by side.
void expect_all_as_model(const std::string& source, const std::vector<Script>& scripts)
{
    constexpr std::size_t side_by_side = 8;
    for (std::size_t first = 0; first < scripts.size(); first += side_by_side) {
        std::vector<std::unique_ptr<StartedRun>> runs;
        for (std::size_t at = first; at < std::min(scripts.size(), first + side_by_side); ++at) {
            runs.push_back(std::make_unique<StartedRun>(source, scripts[at]));
        }
        for (std::size_t at = 0; at < runs.size(); ++at) {
            SCOPED_TRACE("script " + std::to_string(first + at));
            StartedRun& run = *runs[at];
            expect_as_model(run.expected, run.program->wait(), run.directory, run.script.writing);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

// Keys that reach far into the run: past the first read of the keys (256 KiB of them) and past
// 64 KiB of output.
TEST_P(Shapes, GiveWhatTheLineByLineProgramGives)
{
    const std::string& source = GetParam().source;
    struct Named {
        const char* name;
        Script script;
    };
    const Named scripts[] = {
        {"plain keys, show only", {.writing = false}},
        {"plain keys, writing", {}},
        {"a stop every 211 lines",
         {.stops = {210, 421, 632, 4095, 4096, 4097, 262143, 262144, 262145}}},
        {"page size 389", {.page_size = 389}},
        {"page size 4096", {.page_size = 4096}},
        {"Esc early", {.escape_at = 4097}},
        {"Esc past the first keys read", {.escape_at = 262150}},
        {"keys end at line 5000", {.keys = 5000}},
    };
    for (const Named& named : scripts) {
        SCOPED_TRACE(named.name);
        expect_as_model(source, named.script);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Shapes, ::testing::ValuesIn(shapes()), CaseName());

// Esc, "1", the page size and the end of the keys at every line of a source with lines of every
// length and every edge of a group.
TEST(KeysAtEveryLine, GiveWhatTheLineByLineProgramGives)
{
    const std::string source =
        lines_of_words(400, 10) + every_edge(1).substr(3000) + lines_of_words(600, 30);
    const std::size_t lines = std::count(source.begin(), source.end(), '\r') + 20;
    std::vector<Script> scripts;
    for (std::size_t line = 0; line < lines; ++line) {
        scripts.push_back({.escape_at = line});
        scripts.push_back({.stops = {line}, .writing = line % 2 == 0});
        scripts.push_back({.page_size = line + 1});
        scripts.push_back({.keys = line});
    }
    expect_all_as_model(source, scripts);
}

// A device like /dev/full at `path`; false where this user may not make one, or use it there.
bool make_full_device(const std::filesystem::path& path)
{
    struct stat full {};
    const int handle =
        ::stat("/dev/full", &full) == 0 && ::mknod(path.c_str(), S_IFCHR | 0666, full.st_rdev) == 0
            ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC)
            : -1;
    if (handle < 0) {
        std::cout << "no device can be made here: its case is left out\n";
        return false;
    }
    ::close(handle);
    return true;
}

// STRATTO.TXT that cannot grow past every multiple of 512 bytes: the lines shown before the
// failure, and the end, are those of the line-by-line program.
TEST(TextFileFailing, AtEveryBlockShowsWhatTheLineByLineProgramShows)
{
    const std::string source = lines_of_words(12000, 40) + lines_of_words(12000, 10) +
                               every_edge(1) + random_bytes(6000, 0x1234567887654321ull);
    for (std::size_t limit = 0; limit <= 40 * 512; limit += 512) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        expect_as_model(source, {.file_limit = limit});
        if (HasFatalFailure()) return;
    }
    // A device that is always full refuses the first block. It must be STRATTO.TXT itself (a
    // link is never followed), which only root may make.
    if (TempDirectory directory; make_full_device(directory.path() / "STRATTO.TXT")) {
        SCOPED_TRACE("STRATTO.TXT the full device");
        const ModelRun expected = model(source, {.file_limit = 0});
        directory.write("a.txt", source);
        const ProgramRun run = run_program(directory.path(), expected.input);
        EXPECT_TRUE(same_bytes(run.output, expected.output));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "stratto: STRATTO.TXT: No space left on device\n");
    }
    // Around the point where standard output is flushed.
    const std::string longer = lines_of_words(100000, 40);
    for (std::size_t limit = 62 * 1024; limit <= 68 * 1024; limit += 512) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        expect_as_model(longer, {.file_limit = limit});
        if (HasFatalFailure()) return;
    }
}

// A size limit inside the one write of a run's whole blocks, on a block's edge and off it: the
// block that holds the limit fails as it would in a write of its own, and the file keeps every
// byte up to the limit. The blocks are, in this source, the first, a middle one and the last of
// the runs' writes, and the blocks written alone between them.
TEST(TextFileFailing, InsideARunsWriteShowsWhatTheLineByLineProgramShows)
{
    const std::string source = lines_of_words(150000, 40);
    for (const std::size_t block : {1, 2, 60, 110, 111, 120, 126, 127, 129, 180, 223, 256}) {
        for (const std::size_t past_edge : {0, 1, 511}) {
            const std::size_t limit = block * 512 + past_edge;
            SCOPED_TRACE("limit " + std::to_string(limit));
            expect_as_model(source, {.file_limit = limit});
            if (HasFatalFailure()) return;
        }
    }
}

// A run killed at any point leaves in STRATTO.TXT whole blocks of its lines, never a part of one:
// the kills fall at points spread over the run, while the file grows.
TEST(KilledRun, LeavesWholeBlocksOfTheLines)
{
    const std::string source = lines_of_words(4 << 20, 40);
    const ModelRun expected = model(source, {});
    std::set<std::size_t> sizes;
    for (std::size_t kill_at = 0; kill_at < expected.text_file.size();
         kill_at += expected.text_file.size() / 8) {
        SCOPED_TRACE("killed past " + std::to_string(kill_at) + " bytes");
        TempDirectory directory;
        directory.write("a.txt", source);
        StartedProgram program(directory.path(), expected.input, {});
        const auto written = [&] {
            std::error_code missing;
            const auto size = std::filesystem::file_size(directory.path() / "STRATTO.TXT", missing);
            return missing ? 0 : size;
        };
        while (written() < kill_at && ::kill(program.pid(), 0) == 0) {}
        ::kill(program.pid(), SIGKILL);
        const ProgramRun run = program.wait();
        const std::string text = directory.read("STRATTO.TXT");
        // Unless the kill came once the file was closed, with all of it: the run may then have
        // ended before the kill, whose target is already gone.
        if (text.size() != expected.text_file.size()) {
            EXPECT_EQ(run.signal, SIGKILL);
            EXPECT_EQ(text.size() % 512, 0U);
            sizes.insert(text.size());
        } else {
            EXPECT_TRUE(run.signal == SIGKILL || (run.signal == 0 && run.exit_status == 0))
                << "signal " << run.signal << ", status " << run.exit_status;
        }
        EXPECT_TRUE(same_bytes(text, expected.text_file.substr(0, text.size())));
    }
    EXPECT_GE(sizes.size(), 4U) << "too few kills fell inside the run";
}

// A reader of standard output that goes away ends the run quietly at the first write after it,
// the one after the line that fills 64 KiB of output: STRATTO.TXT keeps every line up to that
// one, as line by line, and none after it.
TEST(LeavingReader, EndsTheRunAtTheLineThatFillsTheOutput)
{
    for (const std::size_t mean : {10, 40}) {
        SCOPED_TRACE("lines of about " + std::to_string(mean) + " bytes");
        const std::string source = lines_of_words(300000, mean);
        const ModelRun expected = model(source, {});
        const std::size_t head =
            expected.output.find(dialogue::page_prompt) + dialogue::page_prompt.size();
        // Standard output went out last at the page-size prompt; the answer's line end waits.
        std::size_t buffered = 2;
        std::string text;
        for (std::size_t from = 0; buffered < 65536;) {
            const std::size_t end = expected.text_file.find('\n', from) + 1;
            buffered += end - from;
            from = end;
            text = expected.text_file.substr(0, end);
        }
        TempDirectory directory;
        directory.write("a.txt", source);
        const ProgramRun run =
            run_program_with_leaving_reader(directory.path(), expected.input, head);
        EXPECT_EQ(run.output, expected.output.substr(0, head));
        EXPECT_TRUE(same_bytes(directory.read("STRATTO.TXT"), text));
        EXPECT_EQ(run.signal, SIGPIPE);
        EXPECT_EQ(run.errors, "");
    }
}

}  // namespace
}  // namespace stratto::test
