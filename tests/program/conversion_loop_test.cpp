// SPDX-License-Identifier: MIT
// The conversion loop gives the same output, text file and stops on every kernel path as on
// the byte loop: on the screen and on redirected output, with keys that stop it at lines
// where a run would be, with a page size, and with no keys at all; with line feeds or not.
#include "program/conversion_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/channels.h"
#include "support/conversion_model.h"
#include "support/converted_text.h"
#include "support/named_case.h"
#include "support/screen_text.h"
#include "support/temp_directory.h"

namespace stratto::test {
namespace {

constexpr ChannelNumber source = 1;
constexpr ChannelNumber text_file = 2;

// A stop that goes on at once, noting where it came.
class NotedStops final : public StopPrompt {
public:
    void ask_to_go_on(std::int64_t position, std::int64_t) override { places.push_back(position); }
    std::vector<std::int64_t> places;
};

struct LoopScript : NamedCase {
    bool on_screen;
    std::string keys;  // empty: no key source at all
    float page_size;
};

struct Result {
    std::string output;  // redirected output, or the screen's rows
    std::string text_file;
    std::vector<std::int64_t> stops;
    bool ended = false;
    bool operator==(const Result&) const = default;
};

int open_file(const TempDirectory& directory, const std::string& name, std::string_view content)
{
    directory.write(name, content);
    const int fd = ::open((directory.path() / name).c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("open failed");
    return fd;
}

Result convert(KernelPath path, const std::string& bytes, const LoopScript& script, bool line_feeds)
{
    const TempDirectory directory;
    directory.write("source", bytes);
    const int keys_fd = open_file(directory, "keys", script.keys);
    const int output_fd = open_file(directory, "output", "");
    Result result;
    {
        Console console(ConsoleStreams{false, script.on_screen, keys_fd, output_fd}, nullptr);
        ChannelTable channels;
        channels.open_path((directory.path() / "source").string(), source,
                           ChannelTable::default_record_length, OpenMode::byte_read);
        channels.open_path((directory.path() / "STRATTO.TXT").string(), text_file,
                           ChannelTable::default_record_length, OpenMode::output);
        TextFileCopy copy(channels, text_file);
        NoKeys no_keys;
        KeySource& keys = script.keys.empty() ? no_keys : console.keys();
        NotedStops stops;
        ConversionLoop loop(LoopParts{channels, source, console.lines(), copy, keys, stops},
                            script.page_size, line_feeds, path);
        try {
            result.ended = loop.convert() == ConversionLoop::Outcome::ended;
        } catch (const EndNow&) {
            // The keys ran out.
        }
        console.bring_up_to_date();
        channels.close_all();
        result.stops = stops.places;
        if (script.on_screen) {
            for (int row = 1; row <= Screen::rows; ++row) {
                result.output += row_text(console.screen(), row) + "\n";
            }
        }
    }
    ::close(keys_fd);
    ::close(output_fd);
    if (!script.on_screen) result.output = directory.read("output");
    result.text_file = directory.read("STRATTO.TXT");
    return result;
}

// Keys for `lines` key steps: a `1` at every `every`-th, and Esc at the line `escape_at`.
std::string keys(std::size_t lines, std::size_t every, std::size_t escape_at = none)
{
    std::string out;
    for (std::size_t line = 0; line < lines; ++line) {
        out.push_back(line == escape_at ? '\x1b' : (line + 1) % every == 0 ? '1' : 'k');
    }
    return out;
}

const std::string prose = [] {
    std::string out;
    std::uint64_t state = 5;
    while (out.size() < 200 * 1024) {
        const std::size_t length = next_random(state) % 120;
        for (std::size_t at = 0; at < length; ++at) {
            out.push_back(static_cast<char>(32 + next_random(state) % 95));
        }
        out += next_random(state) % 4 == 0 ? "\n" : "\r\n";
    }
    return out;
}();

// The same with a CR LF split by the edge of every read-ahead block.
const std::string prose_split_at_blocks = split_at_blocks(prose);

const LoopScript scripts[] = {
    {{"redirected_no_stop"}, false, keys(20000, 1000000), -1},
    {{"redirected_every_97th_line_stops"}, false, keys(20000, 97), -1},
    {{"redirected_a_page_of_50"}, false, keys(20000, 1000000), 50},
    {{"redirected_escape_midway"}, false, keys(20000, 1000000, 1234), -1},
    {{"redirected_keys_run_out"}, false, keys(1500, 1000000), -1},
    {{"redirected_no_keys"}, false, "", -1},
    {{"screen_every_31st_line_stops"}, true, keys(20000, 31), -1},
    {{"screen_no_keys"}, true, "", -1},
};

class Loop : public ::testing::TestWithParam<LoopScript> {};

TEST_P(Loop, EveryPathGivesWhatTheByteLoopGives)
{
    for (const std::string* bytes : {&prose, &prose_split_at_blocks}) {
        for (const bool line_feeds : {false, true}) {
            SCOPED_TRACE(line_feeds ? "line feeds" : "no line feeds");
            const Result by_bytes = convert(KernelPath::byte_loop, *bytes, GetParam(), line_feeds);
            ASSERT_FALSE(by_bytes.text_file.empty());
            if (GetParam().keys.empty()) {
                ASSERT_EQ(by_bytes.text_file, converted_text(*bytes, line_feeds, "\r\n"));
            }
            for (const KernelPath path : {KernelPath::group_scan, KernelPath::line_runs}) {
                SCOPED_TRACE(static_cast<int>(path));
                if (!has_path(path)) continue;
                EXPECT_EQ(convert(path, *bytes, GetParam(), line_feeds), by_bytes);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Loop, ::testing::ValuesIn(scripts), CaseName{});

}  // namespace
}  // namespace stratto::test
