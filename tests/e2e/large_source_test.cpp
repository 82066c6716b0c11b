// SPDX-License-Identifier: MIT
// Sources of 2 GiB and more, read to their end: sparse files (the middle is NUL, which keeps
// nothing) with a line at their start and at their end, and a FIFO that gives more than 2 GiB.
// The banner and the stop line tell the whole numbers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/dialogue_texts.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

constexpr std::int64_t gib = std::int64_t{1} << 30;
const std::string first_line = "prima riga";
const std::string last_line = "ultima riga";

struct LargeCase {
    const char* name;
    std::int64_t size;  // of the source, its two lines included
    bool fifo;          // given through a FIFO, whose length is 0
    bool writing;
    bool stop_at_last;  // the key "1" at the last line: a stop tells its place
};

// Every case starts at once and runs beside the others: each reads gigabytes.
struct LargeRun {
    explicit LargeRun(const LargeCase& run_case) : c(run_case)
    {
        const std::int64_t middle = c.size - static_cast<std::int64_t>(first_line.size() + 1) -
                                    static_cast<std::int64_t>(last_line.size() + 1);
        if (c.fifo) {
            if (::mkfifo((directory.path() / "source").c_str(), 0600) != 0) return;
        } else {
            {
                std::ofstream source(directory.path() / "source", std::ios::binary);
                source << first_line << '\r';
            }
            std::error_code error;
            std::filesystem::resize_file(directory.path() / "source",
                                         static_cast<std::uintmax_t>(c.size) - last_line.size() - 1,
                                         error);
            if (error) return;
            std::ofstream(directory.path() / "source", std::ios::binary | std::ios::app)
                << last_line << '\r';
        }
        const std::string input = std::string("source\r") + (c.writing ? "" : "1") + "\r\rk" +
                                  (c.stop_at_last ? "1\r" : "k");
        program = std::make_unique<StartedProgram>(directory.path(), input,
                                                   std::map<std::string, std::string>{});
        if (c.fifo) {
            // The program opens its end without waiting; this open waits for it.
            writer = std::thread([this, middle] {
                const int fd = ::open((directory.path() / "source").c_str(), O_WRONLY);
                if (fd < 0) return;
                write_all(fd, first_line + '\r');
                const std::string zeros(std::size_t{1} << 20, '\0');
                for (std::int64_t left = middle; left > 0;) {
                    const auto chunk = static_cast<std::size_t>(
                        std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size())));
                    if (!write_all(fd, std::string_view(zeros).substr(0, chunk))) break;
                    left -= static_cast<std::int64_t>(chunk);
                }
                write_all(fd, last_line + '\r');
                ::close(fd);
            });
        }
    }
    ~LargeRun()
    {
        program.reset();  // the writer's end then finds no reader
        if (writer.joinable()) writer.join();
    }
    LargeRun(const LargeRun&) = delete;
    LargeRun& operator=(const LargeRun&) = delete;

    static bool write_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    const LargeCase& c;
    TempDirectory directory;
    std::unique_ptr<StartedProgram> program;
    std::thread writer;
};

TEST(LargeSources, AreReadToTheirEndAndToldInFull)
{
    const LargeCase cases[] = {
        {"SparseFileOf3GiB", 3 * gib, false, true, false},
        {"SparseFileOf5GiBStopsPast4GiB", 5 * gib, false, false, true},
        {"FifoPast2GiB", 2 * gib + 4096, true, false, true},
    };
    std::vector<std::unique_ptr<LargeRun>> runs;
    for (const LargeCase& c : cases) runs.push_back(std::make_unique<LargeRun>(c));
    for (const auto& run : runs) {
        const LargeCase& c = run->c;
        SCOPED_TRACE(c.name);
        if (!run->program) {
            ADD_FAILURE() << "no sparse file or FIFO of " << c.size << " bytes here";
            continue;
        }
        const ProgramRun ended = run->program->wait();
        const auto length = static_cast<std::uint64_t>(c.fifo ? 0 : c.size);
        std::string expected = start + name_prompt + "source\r\n" + mode_prompt +
                               (c.writing ? "" : "1") + "\r\n" + converting("source", length) +
                               page_prompt + "\r\n" + first_line + "\r\n" + last_line + "\r\n";
        // The last line is flushed by its CR, the source's last byte: the place is past it.
        if (c.stop_at_last)
            expected += stop(static_cast<std::uint64_t>(c.size) + 1, length) + "\r\n";
        expected += the_end;
        EXPECT_EQ(ended.output, expected);
        EXPECT_EQ(ended.errors, "");
        EXPECT_EQ(ended.exit_status, 0);
        if (c.writing) {
            EXPECT_EQ(run->directory.read("STRATTO.TXT"), first_line + "\r\n" + last_line + "\r\n");
        }
    }
}

}  // namespace
}  // namespace stratto::test
