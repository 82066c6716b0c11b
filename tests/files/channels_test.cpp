// SPDX-License-Identifier: MIT
#include "files/channels.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "support/failure_of.h"
#include "support/temp_directory.h"

namespace stratto::test {
namespace {

namespace fs = std::filesystem;

// One byte the way the conversion takes it: from the block ahead, then counted as read;
// -1 when none is left.
int read_one(ChannelTable& channels, ChannelNumber number)
{
    // The block is only looked at here. Nothing counts as read until `take_bytes`, so a caller
    // that stops after this line leaves the position where it was.
    const std::span<const unsigned char> ahead = channels.bytes_ahead(number);
    if (ahead.empty()) return -1;
    // The byte is returned from the span after this call, so `take_bytes` has to leave the fetched
    // block in place. If it replaced or moved the block, `ahead[0]` would no longer be the byte
    // just counted.
    channels.take_bytes(number, 1);
    // The byte is unsigned, so the result is 0 to 255 and cannot be confused with the -1 for an
    // empty read.
    return ahead[0];
}

// Up to `count` bytes the same way, block by block; fewer only where the source ends, which then
// shows at its end as a one-byte read that found nothing does.
Text read_text(ChannelTable& channels, std::size_t count, ChannelNumber number)
{
    Text text;
    // With a count of 0 the body is skipped and the channel is not touched at all. For the same
    // reason a count met exactly asks for no further block, so the end of the source does not show
    // yet.
    while (text.size() < count) {
        const std::span<const unsigned char> ahead = channels.bytes_ahead(number);
        if (ahead.empty()) break;
        // The smaller of what the block holds and what is still wanted. With one byte left in the
        // file and 10 asked for, this takes 1, and the next round finds an empty span and stops.
        const std::size_t take = std::min(ahead.size(), count - text.size());
        // Copied before `take_bytes`, while the span still describes the bytes being counted.
        text.append(reinterpret_cast<const char*>(ahead.data()), take);
        channels.take_bytes(number, take);
    }
    return text;
}

// Whether a channel is open under the number, as every operation on a number tells.
bool is_open(const ChannelTable& channels, ChannelNumber number)
{
    // `length` serves because it is answered in both modes. Any outcome other than this one code
    // counts as open, and a number outside the valid range is reported as not open.
    return failure_of([&] { (void)channels.length(number); }) != failure::bad_file_name_or_number;
}

// The mode of an open channel, as the operations of the other mode tell.
OpenMode mode_of(const ChannelTable& channels, ChannelNumber number)
{
    // `at_end` is refused with a bad file mode on an output channel. Every other outcome is taken
    // as byte-read, even the one for a number that is not open, so callers must pass an open
    // number.
    return failure_of([&] { (void)channels.at_end(number); }) == failure::bad_file_mode
               ? OpenMode::output
               : OpenMode::byte_read;
}

// In output mode the record length is the buffer size, and the tests of flushing count on blocks
// of 512 bytes at this value.
constexpr std::int16_t default_length = ChannelTable::default_record_length;

// Every test runs in a fresh directory of its own: the open takes names relative to the
// current directory.
class ChannelsTest : public ::testing::Test {
protected:
    // The old directory is saved before the change, since `TearDown` needs it. A test can then use
    // plain relative names without meeting files of another test.
    void SetUp() override
    {
        previous_ = fs::current_path();
        fs::current_path(directory_.path());
    }
    void TearDown() override
    {
        // A test may end with a channel whose last flush fails, and `close_all` then throws a
        // `Failure`. It is swallowed here so that the current directory is still restored below.
        try {
            channels_.close_all();
        } catch (const Failure&) {}
        // The current directory belongs to the whole process, so without this the next test would
        // start inside this one's directory. It happens before the members, `directory_` among
        // them, are destroyed.
        fs::current_path(previous_);
    }

    // Replaces any earlier content. The stream closes on return, so the bytes are in the file
    // before a channel opens it, and binary mode keeps them as given.
    static void write_file(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A file that cannot be opened gives an empty string too, so a comparison with "" says that
    // there is no content, not that the file exists.
    static std::string file_bytes(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Throws when the file is missing, so a size of 0 does show that the file exists.
    static std::uintmax_t file_size(const std::string& name) { return fs::file_size(name); }

    // The number is free: opening a plain file under it succeeds.
    void expect_free(ChannelNumber number)
    {
        // Two checks: the number must answer as not open, and it must also accept a new channel.
        // The second catches a slot that is still held although it looks closed.
        EXPECT_FALSE(is_open(channels_, number));
        write_file("probe.bin", "p");
        EXPECT_EQ(failure_of([&] {
                      channels_.open_channel("probe.bin", number, default_length,
                                             OpenMode::byte_read);
                  }),
                  std::nullopt);
        // Leaves the number free again, so that loops can reuse it for their next case.
        // `probe.bin` stays behind in the current directory.
        channels_.close_channel(number);
    }

    // Declared before `channels_` and so destroyed after it: channels that are still open go away
    // before the directory does.
    TempDirectory directory_;
    ChannelTable channels_;
    // The current directory from before the test, to which `TearDown` returns.
    fs::path previous_;
};

// ---- Reading ----

TEST_F(ChannelsTest, MissingSourceReadsAsAnEmptyOneAndIsNotCreated)
{
    EXPECT_FALSE(channels_.missing_file(1));
    channels_.open_channel("new.bin", 1, default_length, OpenMode::byte_read);
    EXPECT_FALSE(fs::exists("new.bin"));
    const auto missing = channels_.missing_file(1);
    ASSERT_TRUE(missing);
    ASSERT_TRUE(missing->cause());
    EXPECT_EQ(missing->cause()->what, "new.bin");
    EXPECT_EQ(missing->cause()->error, ENOENT);
    EXPECT_FALSE(channels_.at_end(1));
    EXPECT_EQ(channels_.length(1), 0);
    EXPECT_EQ(channels_.position(1), 1);
    EXPECT_EQ(read_text(channels_, 1, 1), "");
    EXPECT_TRUE(channels_.at_end(1));
    EXPECT_EQ(channels_.position(1), 1);
    EXPECT_EQ(channels_.idle_device(1), -1);
    channels_.close_channel(1);
    EXPECT_FALSE(fs::exists("new.bin"));
    EXPECT_FALSE(channels_.missing_file(1));
}

TEST_F(ChannelsTest, MissingSourceBehindADanglingLinkCreatesNothingThroughIt)
{
    // The link exists but its target does not. An open that creates missing files would follow the
    // link and make `target.bin`, even though the name that was given is already there.
    fs::create_symlink("target.bin", "link.bin");
    channels_.open_channel("link.bin", 1, default_length, OpenMode::byte_read);
    EXPECT_FALSE(fs::exists("target.bin"));
    EXPECT_TRUE(channels_.missing_file(1));
    EXPECT_EQ(read_text(channels_, 1, 1), "");
}

TEST_F(ChannelsTest, AFileThatIsThereIsNoMissingFile)
{
    write_file("there.bin", "x");
    channels_.open_channel("there.bin", 1, default_length, OpenMode::byte_read);
    EXPECT_FALSE(channels_.missing_file(1));
}

TEST_F(ChannelsTest, ReadOfNoBytesLeavesTheEndAsItWas)
{
    channels_.open_channel("new.bin", 1, default_length, OpenMode::byte_read);
    EXPECT_EQ(read_text(channels_, 1, 1), "");
    EXPECT_EQ(read_text(channels_, 0, 1), "");
    EXPECT_TRUE(channels_.at_end(1));
}

// Byte 26 is data like any other: only a short read ends the file.
TEST_F(ChannelsTest, BytesReadOneByOne)
{
    struct Step {
        int byte;  // -1: the empty read
        bool at_end;
        std::int32_t position;
    };
    const Step steps[] = {
        {65, false, 2}, {26, false, 3}, {66, false, 4}, {-1, true, 4}, {-1, true, 4}};
    const std::string content("A\x1a"
                              "B");
    write_file("abc.bin", content);

    channels_.open_channel("abc.bin", 1, default_length, OpenMode::byte_read);
    channels_.open_channel("abc.bin", 2, default_length, OpenMode::byte_read);
    EXPECT_FALSE(channels_.at_end(1));
    EXPECT_EQ(channels_.position(1), 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.byte);
        // Channel 1 by texts, channel 2 by single bytes: both ways must agree.
        const Text expected = step.byte < 0 ? Text() : Text(1, static_cast<char>(step.byte));
        EXPECT_EQ(read_text(channels_, 1, 1), expected);
        EXPECT_EQ(read_one(channels_, 2), step.byte);
        for (ChannelNumber number : {ChannelNumber{1}, ChannelNumber{2}}) {
            EXPECT_EQ(channels_.at_end(number), step.at_end);
            EXPECT_EQ(channels_.position(number), step.position);
            EXPECT_EQ(channels_.length(number), 3);
        }
    }
    channels_.close_all();
    EXPECT_EQ(file_bytes("abc.bin"), content);
}

TEST_F(ChannelsTest, ReadBytesCounts)
{
    struct Step {
        std::size_t count;
        Text text;
        bool at_end;
        std::int32_t position;
    };
    const Step steps[] = {
        {0, "", false, 1},                          // nothing asked: nothing read
        {2, "ab", false, 3}, {3, "cde", false, 6},  // the count exactly: no end yet
        {10, "f", true, 7},                         // short: what is left, and the end
        {1, "", true, 7},    {32767, "", true, 7},  // at the end, every count finds nothing
    };
    write_file("six.bin", "abcdef");
    channels_.open_channel("six.bin", 1, default_length, OpenMode::byte_read);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.count);
        EXPECT_EQ(read_text(channels_, step.count, 1), step.text);
        EXPECT_EQ(channels_.at_end(1), step.at_end);
        EXPECT_EQ(channels_.position(1), step.position);
    }
}

// Reads of every size, mixed, across the bounds of any block read ahead, give the file in order.
TEST_F(ChannelsTest, MixedReadsFollowTheFile)
{
    std::string content;
    for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
    write_file("big.bin", content);
    channels_.open_channel("big.bin", 1, default_length, OpenMode::byte_read);

    std::string got;
    const std::size_t counts[] = {1, 32767, 3, 0, 30000, 1, 1, 12345};
    for (std::size_t i = 0; got.size() < content.size(); ++i) {
        const std::size_t count = counts[i % std::size(counts)];
        if (i % 5 == 4) {
            const int byte = read_one(channels_, 1);
            if (byte >= 0) got.push_back(static_cast<char>(byte));
        } else {
            got += read_text(channels_, count, 1);
        }
        ASSERT_EQ(channels_.position(1), static_cast<std::int32_t>(got.size()) + 1);
    }
    EXPECT_EQ(got, content);
    EXPECT_EQ(read_text(channels_, 1, 1), "");
    EXPECT_TRUE(channels_.at_end(1));
}

TEST_F(ChannelsTest, LengthOfALargeFileIsUnchangedByReading)
{
    // More than two reads of 32767: those take 65534 bytes, so the third comes up short with 4466.
    write_file("large.bin", std::string(70000, 'x'));
    channels_.open_channel("large.bin", 1, default_length, OpenMode::byte_read);
    EXPECT_EQ(channels_.length(1), 70000);
    EXPECT_EQ(read_text(channels_, 32767, 1).size(), 32767U);
    EXPECT_EQ(channels_.length(1), 70000);
    EXPECT_EQ(read_text(channels_, 32767, 1).size(), 32767U);
    EXPECT_EQ(read_text(channels_, 32767, 1).size(), 70000U - 2 * 32767U);
    EXPECT_EQ(channels_.length(1), 70000);
    // The third read was short, so the position stands one past the last byte, while the length
    // still tells the whole file.
    EXPECT_EQ(channels_.position(1), 70001);
}

// Lengths and positions are 64-bit: sizes past 2^31 and 2^32 are told whole.
TEST_F(ChannelsTest, LengthOfFilesOfAnySize)
{
    // The sizes are chosen for what 32 bits would make of them: 2^31 and 3 GiB would turn negative
    // when signed, 5 GiB would shrink to 1 GiB, and 2^32 and 2^40 would become 0. The first is the
    // largest that still fits a signed value.
    const std::int64_t sizes[] = {(std::int64_t{1} << 31) - 1, std::int64_t{1} << 31,
                                  std::int64_t{1} << 32,       std::int64_t{3} << 30,
                                  std::int64_t{5} << 30,       std::int64_t{1} << 40};
    for (const std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        {
            // Creates the empty file that is then stretched. The inner scope closes the stream
            // before the size is changed.
            std::ofstream create("huge.bin");
        }
        std::error_code error;
        // Stretching leaves a hole instead of written data, so even the largest size needs hardly
        // any disk where sparse files are supported. Where the size is refused, the test is
        // skipped rather than failed.
        fs::resize_file("huge.bin", static_cast<std::uintmax_t>(size), error);
        if (error)
            GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << error.message();
        channels_.open_channel("huge.bin", 1, default_length, OpenMode::byte_read);
        EXPECT_EQ(channels_.length(1), size);
        channels_.close_channel(1);
        // Removed so that each size starts from a new file, and the largest does not outlast its
        // round.
        fs::remove("huge.bin");
    }
}

// Reading a sparse file of 5 GiB that holds a line at its start and one at its end, with every
// byte in between counted as read (`take_bytes` needs no fetching): the reads past 2^31 and
// 2^32 are positioned there, and the last line is read whole.
TEST_F(ChannelsTest, ReadingGoesOnPastTwoAndFourGibibytes)
{
    constexpr std::int64_t size = std::int64_t{5} << 30;
    const std::string last = "ultima riga\r";
    {
        std::ofstream create("huge.bin");
        create << "prima riga\r";
    }
    std::error_code error;
    fs::resize_file("huge.bin", static_cast<std::uintmax_t>(size - 12), error);
    if (error) GTEST_SKIP() << "no sparse file of 5 GiB here: " << error.message();
    {
        std::ofstream append("huge.bin", std::ios::app);
        append << last;
    }
    ASSERT_EQ(file_size("huge.bin"), static_cast<std::uintmax_t>(size));
    channels_.open_channel("huge.bin", 1, default_length, OpenMode::byte_read);
    const auto first = channels_.bytes_ahead(1);
    ASSERT_GE(first.size(), 11U);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 11), "prima riga\r");
    for (const std::int64_t at : {std::int64_t{1} << 31, std::int64_t{1} << 32}) {
        SCOPED_TRACE(at);
        channels_.take_bytes(1, static_cast<std::size_t>(at - (channels_.position(1) - 1)));
        EXPECT_EQ(channels_.position(1), at + 1);
        EXPECT_EQ(read_one(channels_, 1), 0);
        EXPECT_EQ(channels_.position(1), at + 2);
    }
    channels_.take_bytes(1, static_cast<std::size_t>(size - 12 - (channels_.position(1) - 1)));
    EXPECT_EQ(read_text(channels_, 100, 1), last);
    EXPECT_EQ(channels_.position(1), size + 1);
    EXPECT_TRUE(channels_.at_end(1));
    EXPECT_EQ(channels_.length(1), size);
}

// A device counts its bytes past 2^32 too; its length stays 0.
TEST_F(ChannelsTest, ADeviceCountsPastFourGibibytes)
{
    channels_.open_channel("/dev/zero", 1, default_length, OpenMode::byte_read);
    const std::int64_t far = (std::int64_t{1} << 32) + 5;
    // One block is fetched first, then far more than it holds is counted in a single call. The
    // read after that has to fetch again and still finds data.
    ASSERT_FALSE(channels_.bytes_ahead(1).empty());
    channels_.take_bytes(1, static_cast<std::size_t>(far));
    EXPECT_EQ(channels_.position(1), far + 1);
    EXPECT_EQ(read_one(channels_, 1), 0);
    EXPECT_EQ(channels_.position(1), far + 2);
    EXPECT_EQ(channels_.length(1), 0);
}

// ---- Writing ----

TEST_F(ChannelsTest, WriteLineAppendsTheTextAndCrLf)
{
    // All 256 byte values, among them zero, CR, LF and 26, to show that the text is written as it
    // is, with nothing translated or cut short.
    std::string every_byte;
    for (int code = 0; code < 256; ++code) every_byte.push_back(static_cast<char>(code));
    // The lengths cover an empty text and lines longer than one buffer: 1000 bytes and CR LF pass
    // the 512-byte block inside a single line.
    const std::string texts[] = {std::string(79, 'a'), std::string(300, 'b'), "", every_byte,
                                 std::string(1000, 'c')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        // The same file is opened in every round, so the comparison of its whole content also
        // shows that the previous text was discarded.
        channels_.open_channel("out.txt", 2, default_length, OpenMode::output);
        channels_.write_line(2, text);
        channels_.close_channel(2);
        EXPECT_EQ(file_bytes("out.txt"), text + "\r\n");
    }
}

// The platform gets whole blocks while the channel is written, the rest at the close.
TEST_F(ChannelsTest, OutputReachesTheFileInBlocks)
{
    // Each line takes 79 + 2 = 81 bytes. Six make 486 and stay in the buffer. The seventh brings
    // the total to 567, so one block of 512 goes out and 55 bytes wait for the close.
    const std::string line(79, 'L');
    channels_.open_channel("out.txt", 2, default_length, OpenMode::output);
    for (int i = 1; i <= 6; ++i) channels_.write_line(2, line);
    EXPECT_EQ(file_size("out.txt"), 0U);
    channels_.write_line(2, line);
    EXPECT_EQ(file_size("out.txt"), 512U);
    channels_.close_channel(2);
    EXPECT_EQ(file_size("out.txt"), 567U);
    std::string expected;
    for (int i = 1; i <= 7; ++i) expected += line + "\r\n";
    EXPECT_EQ(file_bytes("out.txt"), expected);
}

// A full buffer waits for the next byte: 512 bytes exactly stay in it.
TEST_F(ChannelsTest, AFullBufferIsFlushedByTheNextByte)
{
    channels_.open_channel("out.txt", 2, default_length, OpenMode::output);
    // 510 bytes and CR LF fill the buffer to exactly 512.
    channels_.write_line(2, std::string(510, 'a'));
    EXPECT_EQ(file_size("out.txt"), 0U);
    // The empty line still brings two bytes. The first finds the buffer full and sends the 512
    // out, and both then wait for the close.
    channels_.write_line(2, "");
    EXPECT_EQ(file_size("out.txt"), 512U);
    channels_.close_channel(2);
    EXPECT_EQ(file_bytes("out.txt"), std::string(510, 'a') + "\r\n\r\n");
}

// Lines of 79 characters with their CR LF, `count` of them, the first character numbering each.
std::string lines_of_79(std::size_t count)
{
    std::string lines;
    for (std::size_t line = 0; line < count; ++line) {
        lines += static_cast<char>('0' + line % 64) + std::string(78, 'l') + "\r\n";
    }
    return lines;
}

struct HeldAndLines {
    const char* name;
    std::int16_t record_length;
    std::size_t held;   // bytes the buffer holds before the lines, put by one line
    std::string lines;  // put at once, or line by line
};

// Lines put at once leave in the file what the same lines put one by one leave, at every edge
// of a block: the full blocks that a byte follows, the rest in memory until the close.
TEST_F(ChannelsTest, LinesPutAtOnceReachTheFileAsLineByLine)
{
    const HeldAndLines cases[] = {
        {"nothing held, less than a block", default_length, 0, lines_of_79(3)},
        {"nothing held, exactly a block", default_length, 0, std::string(510, 'a') + "\r\n"},
        {"nothing held, a block and a line", default_length, 0, std::string(510, 'a') + "\r\n\r\n"},
        {"a full buffer held", default_length, 512, "\r\n"},
        {"the held block made full", default_length, 100, std::string(410, 'b') + "\r\n"},
        {"the held block and many more", default_length, 100, lines_of_79(60)},
        {"many blocks ending on an edge", default_length, 100,
         lines_of_79(49) + std::string(25, 'c') + "\r\n"},
        {"records of 10 bytes", 10, 4, lines_of_79(7)},
    };
    for (const HeldAndLines& c : cases) {
        SCOPED_TRACE(c.name);
        channels_.open_channel("one.txt", 2, c.record_length, OpenMode::output);
        channels_.open_channel("all.txt", 3, c.record_length, OpenMode::output);
        if (c.held != 0) {
            const std::string held(c.held - 2, 'h');
            channels_.write_line(2, held);
            channels_.write_line(3, held);
        }
        for (std::size_t from = 0; from < c.lines.size();) {
            const std::size_t end = c.lines.find("\r\n", from);
            channels_.write_line(2, std::string_view(c.lines).substr(from, end - from));
            from = end + 2;
        }
        std::size_t flushed_by = 0;
        channels_.write_lines(3, c.lines, flushed_by);
        EXPECT_EQ(file_bytes("all.txt"), file_bytes("one.txt"));
        channels_.close_channel(2);
        channels_.close_channel(3);
        EXPECT_EQ(file_bytes("all.txt"), file_bytes("one.txt"));
        EXPECT_EQ(file_size("all.txt"), c.held + c.lines.size());
    }
}

// Files this process writes cannot grow past `bytes` while it lives, and a write past that
// fails (EFBIG) rather than raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

struct LimitInTheLines {
    const char* name;
    std::size_t held;                       // bytes the buffer holds before the lines
    std::size_t limit;                      // the file's size limit
    std::optional<std::size_t> flushed_by;  // where the lines fail, if they do
};

// The lines' whole blocks go out in as few writes as can be; a size limit in any block fails
// the lines at the byte that flushed that block, as a write of each block alone would, and the
// file keeps every byte up to the limit. A full medium closes the channel.
TEST_F(ChannelsTest, LinesPutAtOnceFailAtTheBlockThatHoldsTheLimit)
{
    // 50 lines: 4050 bytes, seven whole blocks and a part.
    const std::string lines = lines_of_79(50);
    const LimitInTheLines cases[] = {
        {"the first block", 0, 0, 512},
        {"a middle block, at its start", 0, 1536, 2048},
        {"a middle block, a byte in", 0, 1537, 2048},
        {"a middle block, at its last byte", 0, 2047, 2048},
        {"the last block written", 0, 3072, 3584},
        {"the block kept in memory", 0, 3584, std::nullopt},
        {"the held block", 100, 200, 412},
        {"the block after the held one", 100, 512, 924},
        {"a block after the held one, off its edge", 100, 2500, 2460},
    };
    for (const LimitInTheLines& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string held = c.held == 0 ? "" : std::string(c.held - 2, 'h');
        const std::string expected =
            (c.held == 0 ? lines : held + "\r\n" + lines).substr(0, c.limit);
        channels_.open_channel("out.txt", 2, default_length, OpenMode::output);
        std::optional<FailureCode> failed;
        std::size_t flushed_by = 0;
        {
            const FileSizeLimit limit(c.limit);
            if (c.held != 0) channels_.write_line(2, held);
            failed = failure_of([&] { channels_.write_lines(2, lines, flushed_by); });
            if (!failed) failed = failure_of([&] { channels_.close_channel(2); });
        }
        EXPECT_EQ(failed, failure::disk_full);
        if (c.flushed_by) {
            EXPECT_EQ(flushed_by, *c.flushed_by);
        }
        expect_free(2);
        EXPECT_EQ(file_bytes("out.txt"), expected);
    }
    // A device that takes nothing fails the first block.
    channels_.open_channel("/dev/full", 2, default_length, OpenMode::output);
    std::size_t flushed_by = 0;
    EXPECT_EQ(failure_of([&] { channels_.write_lines(2, lines, flushed_by); }),
              failure::device_io_error);
    EXPECT_EQ(flushed_by, 512U);
    expect_free(2);
}

TEST_F(ChannelsTest, RecordLengthSetsTheBufferSize)
{
    // With a buffer of 10, the first line fills it exactly (8 + 2) and stays. The next line pushes
    // those 10 bytes out and leaves its own 3 for the close.
    channels_.open_channel("out.txt", 2, 10, OpenMode::output);
    channels_.write_line(2, "12345678");
    EXPECT_EQ(file_size("out.txt"), 0U);
    channels_.write_line(2, "9");
    EXPECT_EQ(file_size("out.txt"), 10U);
    channels_.close_channel(2);
    EXPECT_EQ(file_bytes("out.txt"), "12345678\r\n9\r\n");

    // Every record is one byte in the byte-read mode.
    channels_.open_channel("out.txt", 1, 10, OpenMode::byte_read);
    EXPECT_EQ(read_text(channels_, 3, 1), "123");
}

TEST_F(ChannelsTest, OutputDiscardsTheOldContentAtTheFirstFlush)
{
    write_file("STRATTO.TXT", std::string(1000, 'o'));
    channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
    // The open alone does not cut the file: the old 1000 bytes stay until the first flush or the
    // close.
    EXPECT_EQ(file_size("STRATTO.TXT"), 1000U);
    channels_.close_channel(2);
    // A close with nothing written still discards the old content.
    EXPECT_EQ(file_size("STRATTO.TXT"), 0U);

    write_file("STRATTO.TXT", std::string(1000, 'o'));
    channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
    channels_.write_line(2, "new");
    // "new" and CR LF are 5 bytes in the buffer, so no flush has happened and the old content is
    // still whole.
    EXPECT_EQ(file_size("STRATTO.TXT"), 1000U);
    channels_.close_channel(2);
    EXPECT_EQ(file_bytes("STRATTO.TXT"), "new\r\n");
}

// A name planted in a directory that others can write: refused before anything is written,
// and neither the name nor what it leads to changes.
TEST_F(ChannelsTest, OutputRefusesANameThatLeadsToAnotherFile)
{
    // One way of placing the output name, `STRATTO.TXT`, so that it leads somewhere else.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing: they work on
        // fixed names in the current directory.
        void (*plant)();
    };
    const Case cases[] = {
        {"link to a file", [] { fs::create_symlink("victim.txt", "STRATTO.TXT"); }},
        {"dangling link", [] { fs::create_symlink("new.txt", "STRATTO.TXT"); }},
        {"link into a missing directory",
         [] { fs::create_symlink("nodir/new.txt", "STRATTO.TXT"); }},
        {"link to a link",
         [] {
             fs::create_symlink("victim.txt", "hop");
             fs::create_symlink("hop", "STRATTO.TXT");
         }},
        {"link to a directory", [] { fs::create_symlink("sub", "STRATTO.TXT"); }},
        {"link to a device", [] { fs::create_symlink("/dev/null", "STRATTO.TXT"); }},
        {"hard link", [] { fs::create_hard_link("victim.txt", "STRATTO.TXT"); }},
    };
    fs::create_directory("sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each round so that every case starts from the same victim, whatever
        // happened in the one before.
        write_file("victim.txt", "victim\r\n");
        c.plant();
        // Taken without following the link, so it records the kind of the planted name itself for
        // the comparison after the refused open.
        const fs::file_status planted = fs::symlink_status("STRATTO.TXT");
        EXPECT_EQ(failure_of([&] {
                      channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
                  }),
                  failure::path_access_error);
        expect_free(2);
        EXPECT_EQ(file_bytes("victim.txt"), "victim\r\n");
        EXPECT_EQ(fs::symlink_status("STRATTO.TXT").type(), planted.type());
        // `new.txt` is the target of the dangling link. Looking at its own status would find it
        // even if a link had been created there.
        EXPECT_FALSE(fs::exists(fs::symlink_status("new.txt")));
        EXPECT_FALSE(fs::exists("nodir"));
        EXPECT_TRUE(fs::is_empty("sub"));
        // Removes the name itself, not what it points to, so the next case can plant it again.
        // `hop` exists in just one case, and removing a missing name is no error.
        fs::remove("STRATTO.TXT");
        fs::remove("hop");
    }
}

// A FIFO or a device that is the name itself is written, not refused, a FIFO with a second name
// too: nothing of it is cut.
TEST_F(ChannelsTest, OutputOnAFifoOrADeviceItselfIsWritten)
{
    ASSERT_EQ(::mkfifo("STRATTO.TXT", 0600), 0) << std::strerror(errno);
    // A second name makes the link count 2, which gets a regular file refused as a hard link. The
    // FIFO shows that this rule does not reach devices.
    ASSERT_EQ(::link("STRATTO.TXT", "second"), 0) << std::strerror(errno);
    // The reader must be there before the channel opens, since output to a FIFO without a reader
    // is refused. `O_NONBLOCK` lets this open return although nobody writes yet.
    const int reader = ::open("STRATTO.TXT", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
    // 602 bytes with the line end: one block goes out during the write, the remaining 90 bytes at
    // the close. Nothing reads in the meantime, so all of it must fit in the pipe.
    channels_.write_line(2, std::string(600, 'f'));
    channels_.close_channel(2);
    std::string got(1000, '\0');
    const ssize_t count = ::read(reader, got.data(), got.size());
    ::close(reader);
    // A failed read returns -1, which as an unsigned length would select the whole buffer. Clamped
    // to 0 it gives an empty string, and the comparison fails clearly.
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(std::max<ssize_t>(count, 0))),
              std::string(600, 'f') + "\r\n");

    channels_.open_channel("/dev/null", 2, default_length, OpenMode::output);
    channels_.write_line(2, std::string(600, 'n'));
    EXPECT_EQ(failure_of([&] { channels_.close_channel(2); }), std::nullopt);
}

// Two runs writing one text file would each cut it at their first flush and tear each other's
// lines: the file is held from the open, and a second writer is refused before it changes a byte.
TEST_F(ChannelsTest, TheTextFileIsLockedFromItsOpen)
{
    write_file("STRATTO.TXT", "old\r\n");
    channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
    // A lock from `flock` belongs to the open file, not to the process. This separate open
    // therefore meets the channel's lock just as another program would, even though it only reads.
    const int probe = ::open("STRATTO.TXT", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0) << std::strerror(errno);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "held before the first cut";
    EXPECT_EQ(errno, EWOULDBLOCK);
    {
        // A second table in the same process stands in for the other run, which works for the same
        // reason as the probe.
        ChannelTable another_run;
        EXPECT_EQ(failure_of([&] {
                      another_run.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
                  }),
                  failure::permission_denied);
        EXPECT_FALSE(is_open(another_run, 2));
    }
    // The refused open must not have cut the file, and the first channel has not flushed yet, so
    // the old line is still there.
    EXPECT_EQ(file_bytes("STRATTO.TXT"), "old\r\n");
    channels_.write_line(2, "new");
    channels_.close_channel(2);
    EXPECT_EQ(file_bytes("STRATTO.TXT"), "new\r\n");

    // Released at the close; a lock held by someone else refuses this table the same way.
    ASSERT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    EXPECT_EQ(failure_of([&] {
                  channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
              }),
              failure::permission_denied);
    // The refusal comes after the number was found free, so this checks that the number was given
    // back. The probe uses another file, which the held lock does not affect.
    expect_free(2);
    EXPECT_EQ(file_bytes("STRATTO.TXT"), "new\r\n");
    ::close(probe);
    // Closing the probe's descriptor released its lock, so the open succeeds again. Nothing is
    // written, and the close leaves the file empty.
    channels_.open_channel("STRATTO.TXT", 2, default_length, OpenMode::output);
    channels_.close_channel(2);
    EXPECT_EQ(file_bytes("STRATTO.TXT"), "");
}

// ---- The table of channels ----

TEST_F(ChannelsTest, AnOpenNumberCannotBeOpenedAgain)
{
    // The mode of the channel already open under the number, then the name and mode of the second
    // open.
    struct Case {
        OpenMode first;
        const char* name;
        OpenMode second;
    };
    // The names differ on purpose: the same file, one that is absent, and one in a missing
    // directory. The last would otherwise fail with path not found, so it shows that the number is
    // checked before the file system.
    const Case cases[] = {
        {OpenMode::byte_read, "a.bin", OpenMode::byte_read},
        {OpenMode::byte_read, "b.bin", OpenMode::byte_read},
        {OpenMode::byte_read, "b.bin", OpenMode::output},
        {OpenMode::output, "a.bin", OpenMode::output},
        {OpenMode::output, "b.bin", OpenMode::byte_read},
        {OpenMode::byte_read, "nodir/x.bin", OpenMode::output},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again in each round, because a case that opens it for output leaves it empty at
        // the close.
        write_file("a.bin", "aaa");
        channels_.open_channel("a.bin", 7, default_length, c.first);
        EXPECT_EQ(failure_of([&] { channels_.open_channel(c.name, 7, default_length, c.second); }),
                  failure::file_already_open);
        EXPECT_FALSE(fs::exists("b.bin"));
        // The channel that was open is untouched.
        EXPECT_EQ(mode_of(channels_, 7), c.first);
        channels_.close_channel(7);
    }
}

TEST_F(ChannelsTest, ClosingWhatIsNotOpenDoesNothing)
{
    // 1 and 255 are the lowest and highest valid numbers.
    EXPECT_EQ(failure_of([&] { channels_.close_channel(1); }), std::nullopt);
    EXPECT_EQ(failure_of([&] { channels_.close_channel(255); }), std::nullopt);
    EXPECT_EQ(failure_of([&] { channels_.close_all(); }), std::nullopt);

    channels_.open_channel("a.bin", 1, default_length, OpenMode::byte_read);
    channels_.open_channel("b.txt", 255, default_length, OpenMode::output);
    // The line is still in the buffer when `close_all` runs, so finding it in the file shows that
    // closing all channels flushes like a single close.
    channels_.write_line(255, "kept");
    channels_.close_all();
    EXPECT_FALSE(is_open(channels_, 1));
    EXPECT_FALSE(is_open(channels_, 255));
    EXPECT_EQ(file_bytes("b.txt"), "kept\r\n");
    EXPECT_EQ(failure_of([&] { channels_.close_channel(1); }), std::nullopt);
}

TEST_F(ChannelsTest, RefusedOpenArguments)
{
    // Arguments of one open and the failure they must give.
    struct Case {
        const char* name;
        ChannelNumber number;
        std::int16_t record_length;
        OpenMode mode;
        FailureCode failure;
    };
    // Three rules, tried in both modes: the name is not empty, the number lies in 1 to 255, and
    // the record length is at least 1. The first two share one failure code, the last has its own.
    // -32768 is the lowest value the length type can hold.
    const Case cases[] = {
        {"", 1, default_length, OpenMode::byte_read, failure::bad_file_name_or_number},
        {"", 1, default_length, OpenMode::output, failure::bad_file_name_or_number},
        {"new.bin", 0, default_length, OpenMode::byte_read, failure::bad_file_name_or_number},
        {"new.bin", 256, default_length, OpenMode::byte_read, failure::bad_file_name_or_number},
        {"new.bin", 0, default_length, OpenMode::output, failure::bad_file_name_or_number},
        {"new.bin", 256, default_length, OpenMode::output, failure::bad_file_name_or_number},
        {"new.bin", -1, default_length, OpenMode::output, failure::bad_file_name_or_number},
        {"new.bin", 1, 0, OpenMode::byte_read, failure::illegal_function_call},
        {"new.bin", 1, -2, OpenMode::byte_read, failure::illegal_function_call},
        {"new.bin", 1, 0, OpenMode::output, failure::illegal_function_call},
        {"new.bin", 1, -2, OpenMode::output, failure::illegal_function_call},
        {"new.bin", 1, -32768, OpenMode::output, failure::illegal_function_call},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "[" << c.name << "] " << c.number << " " << c.record_length);
        EXPECT_EQ(
            failure_of([&] { channels_.open_channel(c.name, c.number, c.record_length, c.mode); }),
            c.failure);
        // Refused before any file is touched.
        EXPECT_FALSE(fs::exists("new.bin"));
        // Numbers outside 1 to 255 can hold no channel, so trying to open a probe under them would
        // itself be refused.
        if (c.number >= 1 && c.number <= 255) expect_free(c.number);
    }
}

TEST_F(ChannelsTest, WrongModeOrNumber)
{
    // `in.bin` does not exist, but it is an open channel all the same, so the write to it fails
    // for its mode and not for its number.
    channels_.open_channel("in.bin", 1, default_length, OpenMode::byte_read);
    channels_.open_channel("out.txt", 2, default_length, OpenMode::output);
    EXPECT_EQ(failure_of([&] { (void)channels_.at_end(2); }), failure::bad_file_mode);
    EXPECT_EQ(failure_of([&] { channels_.write_line(1, "x"); }), failure::bad_file_mode);

    // 3 and 255 are valid but not open, while 0, 256 and -1 can never be. Both kinds must give the
    // same failure, except from `close_channel`, which accepts them silently.
    for (const ChannelNumber number : std::initializer_list<ChannelNumber>{0, 3, 255, 256, -1}) {
        SCOPED_TRACE(number);
        const FailureCode bad = failure::bad_file_name_or_number;
        EXPECT_EQ(failure_of([&] { (void)channels_.at_end(number); }), bad);
        EXPECT_EQ(failure_of([&] { (void)read_one(channels_, number); }), bad);
        EXPECT_EQ(failure_of([&] { channels_.take_bytes(number, 1); }), bad);
        EXPECT_EQ(failure_of([&] { (void)channels_.position(number); }), bad);
        EXPECT_EQ(failure_of([&] { (void)channels_.length(number); }), bad);
        EXPECT_EQ(failure_of([&] { channels_.write_line(number, "x"); }), bad);
        EXPECT_EQ(failure_of([&] { channels_.close_channel(number); }), std::nullopt);
    }
    channels_.close_all();
    EXPECT_EQ(file_bytes("out.txt"), "");
}

// Refusals of the file system; root ignores permission bits, so none of them relies on those.
TEST_F(ChannelsTest, RefusedByTheFileSystem)
{
    struct Case {
        const char* name;
        OpenMode mode;
        FailureCode failure;
    };
    // A missing directory fails in both modes, unlike a missing file, which reads as an empty one.
    // A directory given as the file itself is an access error, with or without the trailing slash.
    const Case cases[] = {
        {"sub", OpenMode::byte_read, failure::path_access_error},
        {"sub", OpenMode::output, failure::path_access_error},
        {"sub/", OpenMode::byte_read, failure::path_access_error},
        {"sub/", OpenMode::output, failure::path_access_error},
        {".", OpenMode::byte_read, failure::path_access_error},
        {"c:", OpenMode::byte_read, failure::path_access_error},  // the current directory
        {"C:", OpenMode::output, failure::path_access_error},
        {"nodir/f.bin", OpenMode::byte_read, failure::path_not_found},
        {"nodir/f.bin", OpenMode::output, failure::path_not_found},
        {"sub/nodir/f.bin", OpenMode::byte_read, failure::path_not_found},
        {"plain.bin/f.bin", OpenMode::byte_read, failure::path_not_found},  // a file as a directory
        {"plain.bin/f.bin", OpenMode::output, failure::path_not_found},
    };
    fs::create_directory("sub");
    write_file("plain.bin", "p");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (c.mode == OpenMode::output ? " output" : " read"));
        EXPECT_EQ(failure_of([&] { channels_.open_channel(c.name, 3, default_length, c.mode); }),
                  c.failure);
        // `probe.bin` goes to the current directory, not into `sub`, so the check below that `sub`
        // is empty still holds.
        expect_free(3);
        EXPECT_TRUE(fs::is_directory("sub"));
        EXPECT_TRUE(fs::is_empty("sub"));
        EXPECT_FALSE(fs::exists("nodir"));
        EXPECT_EQ(file_bytes("plain.bin"), "p");
    }
}

// ---- Devices ----

TEST_F(ChannelsTest, FullDeviceClosesTheChannel)
{
    channels_.open_channel("/dev/full", 2, default_length, OpenMode::output);
    channels_.write_line(2, std::string(500, 'x'));  // still in the buffer
    // 57, not the full disk of a file: a device.
    EXPECT_EQ(failure_of([&] { channels_.write_line(2, std::string(100, 'y')); }),
              failure::device_io_error);
    expect_free(2);

    // The last bytes go at the close, which fails the same way and still frees the number.
    channels_.open_channel("/dev/full", 2, default_length, OpenMode::output);
    channels_.write_line(2, "x");
    EXPECT_EQ(failure_of([&] { channels_.close_channel(2); }), failure::device_io_error);
    expect_free(2);

    // Nothing written: nothing to flush.
    channels_.open_channel("/dev/full", 2, default_length, OpenMode::output);
    EXPECT_EQ(failure_of([&] { channels_.close_channel(2); }), std::nullopt);
}

// The machine the seccomp filter below is written for.
#if defined(__x86_64__)
constexpr unsigned this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_architecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned this_architecture = 0;
#endif

// The descriptor the process has open on the file `name` of the current directory, -1 for none.
int descriptor_of(const std::string& name)
{
    const fs::path file = fs::current_path() / name;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == file)
            return std::stoi(entry.path().filename());
    }
    return -1;
}

// What a write that fails with `error` makes of the text file. Run in a child, whose writes to
// the file the kernel fails (a seccomp filter) as a disk that cannot take them would:
// the failure raised at the close, 255 for none, 254 when the channel stays open after it.
int close_after_failing_writes(ChannelTable& channels, int error)
{
    const pid_t child = fork();
    if (child == 0) {
        channels.open_channel("a.txt", 3, default_length, OpenMode::output);
        channels.write_line(3, "riga");
        const int file = descriptor_of("a.txt");
        // Every write call that may take the file's bytes, to the file's descriptor.
        constexpr unsigned arch = offsetof(seccomp_data, arch);
        constexpr unsigned number = offsetof(seccomp_data, nr);
        constexpr unsigned first_argument = offsetof(seccomp_data, args);
        const unsigned failed =
            SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, number),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_writev, 4, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwritev, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwritev2, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(file), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, failed),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (this_architecture == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(253);
        const std::optional<FailureCode> raised = failure_of([&] { channels.close_channel(3); });
        if (!raised) _exit(255);
        _exit(is_open(channels, 3) ? 254 : *raised);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system that cannot take the bytes: a full disk, a quota reached, the size limit
// passed are all the full medium (61); any other error is one of the file.
TEST_F(ChannelsTest, AWriteErrorIsTheFullMediumOrAnErrorOfTheFile)
{
    struct Case {
        const char* name;
        int error;
        int ending;
    };
    const Case cases[] = {
        {"no space left", ENOSPC, failure::disk_full},
        {"quota reached", EDQUOT, failure::disk_full},
        {"size limit passed", EFBIG, failure::disk_full},
        {"input/output error", EIO, failure::device_io_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ending = close_after_failing_writes(channels_, c.error);
        if (ending == 253) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(ending, c.ending);
        EXPECT_EQ(file_bytes("a.txt"), "");
    }
}

// The failing channel is closed; the ones after it stay open for whoever handles the failure.
TEST_F(ChannelsTest, CloseAllStopsAtAFailingChannel)
{
    // Opened as 4, 3, 5, so that the result tells the order of closing: by number, not by age.
    // Channel 3 is flushed and closed, 4 fails, and 5 is not reached.
    channels_.open_channel("/dev/full", 4, default_length, OpenMode::output);
    channels_.open_channel("a.txt", 3, default_length, OpenMode::output);
    channels_.open_channel("b.txt", 5, default_length, OpenMode::output);
    channels_.write_line(3, "three");
    channels_.write_line(4, "four");
    channels_.write_line(5, "five");
    EXPECT_EQ(failure_of([&] { channels_.close_all(); }), failure::device_io_error);
    EXPECT_FALSE(is_open(channels_, 3));
    EXPECT_FALSE(is_open(channels_, 4));
    EXPECT_TRUE(is_open(channels_, 5));
    EXPECT_EQ(file_bytes("a.txt"), "three\r\n");
    // Channel 4 is gone after its failure, so calling again does not meet it a second time. The
    // second call gets to 5 and writes out its line.
    EXPECT_EQ(failure_of([&] { channels_.close_all(); }), std::nullopt);
    EXPECT_EQ(file_bytes("b.txt"), "five\r\n");
}

TEST_F(ChannelsTest, NullDeviceAsSource)
{
    channels_.open_channel("/dev/null", 1, default_length, OpenMode::byte_read);
    EXPECT_EQ(channels_.length(1), 0);
    EXPECT_FALSE(channels_.at_end(1));
    EXPECT_EQ(read_text(channels_, 5, 1), "");
    EXPECT_TRUE(channels_.at_end(1));
    EXPECT_EQ(channels_.position(1), 1);
}

TEST_F(ChannelsTest, ZeroDeviceIsReadWithoutLength)
{
    channels_.open_channel("/dev/zero", 1, default_length, OpenMode::byte_read);
    EXPECT_EQ(read_text(channels_, 3, 1), std::string(3, '\0'));
    EXPECT_EQ(read_one(channels_, 1), 0);
    EXPECT_EQ(channels_.position(1), 5);
    EXPECT_EQ(channels_.length(1), 0);
    EXPECT_FALSE(channels_.at_end(1));
}

// A FIFO cannot be positioned: it is read as a device.
TEST_F(ChannelsTest, FifoAsSource)
{
    ASSERT_EQ(::mkfifo("pipe.bin", 0600), 0) << std::strerror(errno);
    // With no reader a FIFO is a device that is not there; the open must not wait for one.
    EXPECT_EQ(failure_of(
                  [&] { channels_.open_channel("pipe.bin", 2, default_length, OpenMode::output); }),
              failure::device_unavailable);
    expect_free(2);
    channels_.open_channel("pipe.bin", 1, default_length, OpenMode::byte_read);
    EXPECT_EQ(failure_of(
                  [&] { channels_.open_channel("pipe.bin", 2, default_length, OpenMode::output); }),
              failure::file_already_open);

    // A device with nothing to give yet is idle, and its handle is the one to watch.
    const int writer = ::open("pipe.bin", O_WRONLY);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    const int idle = channels_.idle_device(1);
    EXPECT_GE(idle, 0);
    pollfd look{idle, POLLIN, 0};
    EXPECT_EQ(::poll(&look, 1, 0), 0);
    EXPECT_EQ(::write(writer, "abc", 3), 3);
    ::close(writer);
    EXPECT_EQ(channels_.idle_device(1), -1) << "its bytes are there";

    EXPECT_EQ(read_text(channels_, 2, 1), "ab");
    EXPECT_EQ(channels_.idle_device(1), -1) << "the rest is in the read-ahead block";
    EXPECT_EQ(channels_.position(1), 3);
    EXPECT_FALSE(channels_.at_end(1));
    EXPECT_EQ(read_text(channels_, 5, 1), "c");
    EXPECT_TRUE(channels_.at_end(1));
    EXPECT_EQ(channels_.position(1), 4);
    EXPECT_EQ(channels_.length(1), 0);
}

// ---- The same file under another name ----

// Opened for output while a channel reads it, the source would be cut off under the reader.
TEST_F(ChannelsTest, SameFileUnderAnotherNameIsAlreadyOpen)
{
    const std::string content(700, 's');
    write_file("src.bin", content);
    // One more name through a symbolic link and, below, one through a hard link. The hard link
    // resolves to a path of its own, so comparing names or resolved paths would not be enough to
    // recognise the file.
    ASSERT_EQ(::symlink("src.bin", "lnk.bin"), 0);
    ASSERT_EQ(::link("src.bin", "hard.bin"), 0);
    fs::create_directory("sub");
    const std::string absolute = (directory_.path() / "src.bin").string();

    // Each name leads to the file that channel 1 reads. `SRC.BIN` is among them because an open
    // finds an existing file whatever the case of its letters.
    const char* names[] = {"src.bin",        "SRC.BIN", "./src.bin",
                           "sub/../src.bin", "lnk.bin", "hard.bin"};
    channels_.open_channel("src.bin", 1, default_length, OpenMode::byte_read);
    // Starts the reading, so that the refusals below are tested against a source in use and not
    // just opened.
    EXPECT_EQ(read_text(channels_, 1, 1), "s");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            failure_of([&] { channels_.open_channel(name, 2, default_length, OpenMode::output); }),
            failure::file_already_open);
        // The number asked for stays free after the refusal, ready for the next name.
        expect_free(2);
    }
    EXPECT_EQ(
        failure_of([&] { channels_.open_channel(absolute, 2, default_length, OpenMode::output); }),
        failure::file_already_open);
    EXPECT_EQ(file_bytes("src.bin"), content);

    // Reading it again is allowed, and so is writing another file.
    channels_.open_channel("lnk.bin", 3, default_length, OpenMode::byte_read);
    // Only the pairing of a reader and a writer on one file is refused here: channels 1 and 3
    // share the source, and channel 2 may write because its file is a different one.
    channels_.open_channel("other.txt", 2, default_length, OpenMode::output);
    channels_.close_all();
    EXPECT_EQ(file_bytes("src.bin"), content);
}

}  // namespace
}  // namespace stratto::test
