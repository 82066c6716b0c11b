// SPDX-License-Identifier: MIT
// The program on a real pseudo-terminal, its output read back through a terminal emulator:
// what a user sees on the screen, and the terminal as it is left.
#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stop_token>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/dialogue_texts.h"
#include "support/dying_source.h"
#include "support/named_case.h"
#include "support/pty_session.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace std::chrono_literals;

// The dialogue's texts as the rows of the screen show them.
const std::string intro = dialogue::on_screen(dialogue::intro);
const std::string name_prompt = dialogue::on_screen(dialogue::name_prompt);
const std::string mode_prompt = dialogue::on_screen(dialogue::mode_prompt);
const std::string page_prompt = dialogue::on_screen(dialogue::page_prompt);
const std::string the_end = dialogue::on_screen(dialogue::the_end);
using dialogue::interrupted;
using dialogue::press_a_key;

std::unique_ptr<PtySession> start(const TempDirectory& directory)
{
    return PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
}

// The same where STRATTO.TXT can take no byte: every write of it finds the medium full.
std::unique_ptr<PtySession> start_with_a_full_text_file(const TempDirectory& directory)
{
    return PtySession::run_program(STRATTO_BINARY, {}, directory.path().string(), 25, 80, 0);
}

::testing::AssertionResult light_grey_on_blue(const VtermScreen& vt, int first_row, int last_row)
{
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const auto cell = vt.cell(row, column);
            if (cell.fg != 7 || cell.bg != 4) {
                return ::testing::AssertionFailure() << "cell " << row << "," << column << " fg "
                                                     << cell.fg << " bg " << cell.bg << "\n"
                                                     << dump(vt);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Cells the program must leave alone: blank, in the terminal's default colours.
::testing::AssertionResult blank(const VtermScreen& vt, int first_row, int last_row,
                                 int first_column = 1, int last_column = 0)
{
    if (last_column == 0) last_column = vt.columns();
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            const auto cell = vt.cell(row, column);
            if (cell.ch != U' ' || cell.fg != -1 || cell.bg != -1) {
                return ::testing::AssertionFailure()
                       << "cell " << row << "," << column << " U+" << std::hex
                       << static_cast<unsigned>(cell.ch) << std::dec << " fg " << cell.fg << " bg "
                       << cell.bg << "\n"
                       << dump(vt);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool raw(const termios& modes)
{
    return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & IXON) == 0;
}

TEST(Terminal, ADialogueOnTheBlueScreenThatStaysInPlaceAfterTheEnd)
{
    TempDirectory directory;
    directory.write("a.txt", "riga 1\rriga 2\r");
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt))) << dump(session->screen());
    const VtermScreen& vt = session->screen();
    EXPECT_TRUE(light_grey_on_blue(vt, 1, 25));
    EXPECT_EQ(vt.text(1), "");
    EXPECT_EQ(vt.text(2), intro);
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_EQ(vt.cursor_row(), 4);
    EXPECT_EQ(vt.cursor_column(), 55);
    EXPECT_TRUE(raw(session->modes()));

    session->send("a.txt\r");
    ASSERT_TRUE(session->wait_until(row_is(5, mode_prompt))) << dump(vt);
    EXPECT_EQ(vt.text(4), name_prompt + " a.txt");
    session->send("1\r");
    ASSERT_TRUE(session->wait_until(row_is(7, page_prompt))) << dump(vt);
    EXPECT_EQ(vt.text(6), "Attendere ! Conversione di a.txt di  14  byte In Corso !");
    session->send("\r");

    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << dump(vt);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(vt.text(8), "riga 1");
    EXPECT_EQ(vt.text(9), "riga 2");
    EXPECT_EQ(vt.text(11), the_end);
    EXPECT_TRUE(light_grey_on_blue(vt, 1, 11)) << "the picture is left as it is";
    EXPECT_TRUE(blank(vt, 12, 25)) << "the shell goes on below it on clean rows";
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_row(), 12) << "the shell prompt comes below the last line";
    EXPECT_EQ(vt.cursor_column(), 1);
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    EXPECT_FALSE(vt.alternate_screen_seen());
    const std::string& output = session->output();
    const auto cleared = output.find("\x1b[2J");
    EXPECT_LT(cleared, output.find("\x1b[?2026h")) << "cleared before the first frame";
    EXPECT_EQ(output.find("\x1b[2J", cleared + 1), std::string::npos) << "and never again";
    EXPECT_NE(output.rfind("\x1b[0 q"), std::string::npos) << "the cursor's own shape again";
    EXPECT_TRUE(output.ends_with("\x1b[?1036r"));
    session->screen().feed("$ ");
    EXPECT_EQ(vt.cell(12, 1).bg, -1) << "the shell writes in its own colours";
}

// NO_COLOR set and not empty: the same picture, every cell in the terminal's own colours.
TEST(Terminal, NoColourDrawsThePictureInTheTerminalsOwnColours)
{
    struct Case {
        std::string setting;
        bool blue;
    };
    const Case cases[] = {{"NO_COLOR=1", false}, {"NO_COLOR=", true}};
    for (const Case& c : cases) {
        TempDirectory directory;
        directory.write("a.txt", "riga 1\rriga 2\r");
        auto session =
            PtySession::run_program(STRATTO_BINARY, {c.setting}, directory.path().string());
        const VtermScreen& vt = session->screen();
        ASSERT_TRUE(session->wait_until(row_is(4, name_prompt))) << dump(vt);
        session->send("a.txt\r");
        ASSERT_TRUE(session->wait_until(row_is(5, mode_prompt))) << dump(vt);
        session->send("1\r");
        ASSERT_TRUE(session->wait_until(row_is(7, page_prompt))) << dump(vt);
        session->send("\r");
        const auto status = session->wait_exit();
        ASSERT_TRUE(status) << dump(vt);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.setting;
        EXPECT_EQ(vt.text(2), intro) << c.setting;
        EXPECT_EQ(vt.text(4), name_prompt + " a.txt") << c.setting;
        EXPECT_EQ(vt.text(8), "riga 1") << c.setting;
        EXPECT_EQ(vt.text(11), the_end) << c.setting;
        EXPECT_EQ(vt.cursor_row(), 12) << c.setting;
        if (c.blue) {
            EXPECT_TRUE(light_grey_on_blue(vt, 1, 11)) << c.setting;
            continue;
        }
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const TermCell cell = vt.cell(row, column);
                ASSERT_TRUE(cell.fg == -1 && cell.bg == -1 && !cell.bold)
                    << "cell " << row << "," << column << "\n"
                    << dump(vt);
            }
        }
    }
}

// A terminal larger than the picture: what it showed before goes to its scrollback, the
// picture is drawn at its top left, and every cell around it is blank in the terminal's own
// colours, after a resize and a listing that ran below the picture too; at the end the shell
// goes on below the last row used.
TEST(Terminal, ALargerTerminalKeepsItsLinesInTheScrollbackAndShowsOnlyThePicture)
{
    TempDirectory directory;
    for (int file = 10; file < 40; ++file) directory.write("file" + std::to_string(file), "");
    auto session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string(), 40, 120);
    VtermScreen& vt = session->screen();
    // What the terminal showed as the program started (it reads nothing before the next wait):
    // `seq 1 40` and the prompt that started it, in colours the shell left on.
    std::vector<std::string> shown_before;
    for (int n = 1; n <= 40; ++n) shown_before.push_back(std::to_string(n));
    shown_before.emplace_back("$ stratto");
    for (const std::string& line : shown_before) vt.feed(line + "\r\n");
    vt.feed("\x1b[33;41m");

    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt))) << dump(vt);
    EXPECT_EQ(vt.scrollback(), shown_before);
    EXPECT_TRUE(light_grey_on_blue(vt, 1, 25));
    EXPECT_TRUE(blank(vt, 1, 25, 81, 120));
    EXPECT_TRUE(blank(vt, 26, 40));

    vt.feed("\x1b[30;5Hresto\x1b[3;100Hresto");  // the terminal shows something there again
    session->resize(41, 121);
    const auto only_the_picture = [](const VtermScreen& screen) {
        return blank(screen, 1, 25, 81, 121) && blank(screen, 26, 41);
    };
    ASSERT_TRUE(session->wait_until(only_the_picture)) << dump(vt);
    EXPECT_TRUE(light_grey_on_blue(vt, 1, 25));

    // 31 rows of listing from row 5 run past the picture's last row.
    session->send("\r");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return find_row(screen, name_prompt, 5) > 0;
    })) << dump(vt);
    EXPECT_TRUE(only_the_picture(vt));
    const int intro_row = find_row(vt, intro, 5);
    EXPECT_TRUE(vt.text(intro_row - 1).ends_with(" file39")) << dump(vt);

    session->send("nuovo\r1\r\r");
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    const int last_row = find_row(vt, "File nuovo Inesistente !");
    ASSERT_GT(last_row, 0) << dump(vt);
    // The missing source's line on standard error, the terminal too, on the clean row below.
    EXPECT_EQ(vt.text(last_row + 1), "stratto: nuovo: No such file or directory") << dump(vt);
    EXPECT_EQ(vt.cursor_row(), last_row + 2);
    EXPECT_EQ(vt.cursor_column(), 1);
    EXPECT_TRUE(blank(vt, last_row + 2, 41));
    EXPECT_TRUE(blank(vt, 1, 25, 81, 121));
}

TEST(Terminal, TerminationAndHangUpAtAPromptPutTheTerminalBack)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        TempDirectory directory;
        auto session = start(directory);
        ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
        session->send("abc");
        ASSERT_TRUE(session->wait_until(row_is(4, name_prompt + " abc")));
        kill(session->pid(), signal);
        const auto status = session->wait_exit();
        ASSERT_TRUE(status) << signal;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << signal;
        EXPECT_TRUE(same_modes(session->modes(), session->initial_modes())) << signal;
        EXPECT_TRUE(session->screen().cursor_visible());
        EXPECT_EQ(session->screen().text(4), name_prompt + " abc") << "the picture stays";
    }
}

TEST(Terminal, TypedAccentedLettersAreCodePage437AndShowInTheMessages)
{
    TempDirectory directory;
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("citt\xc3\xa0\r1\r\r");  // a name that designates no file yet
    ASSERT_TRUE(session->wait_exit()) << dump(session->screen());
    const VtermScreen& vt = session->screen();
    EXPECT_EQ(vt.text(4), name_prompt + " citt\xc3\xa0");
    const int message = find_row(vt, dialogue::on_screen(dialogue::missing("citt\xc3\xa0")));
    EXPECT_GT(message, 6) << dump(vt);
    EXPECT_EQ(vt.text(message + 1), "stratto: citt\xc3\xa0: No such file or directory")
        << "named by its UTF-8 name\n"
        << dump(vt);
    EXPECT_FALSE(directory.exists("citt\xc3\xa0"));
    EXPECT_FALSE(directory.exists("citt\x85"));
}

TEST(Terminal, AnAccentedNameTypedOpensTheFileOfThatUtf8Name)
{
    TempDirectory directory;
    directory.write("citt\xc3\xa0.txt", "piazza\r");
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("citt\xc3\xa0.txt\r1\r\r");
    ASSERT_TRUE(session->wait_exit()) << dump(session->screen());
    const VtermScreen& vt = session->screen();
    EXPECT_GT(find_row(vt, "Attendere ! Conversione di citt\xc3\xa0.txt di  7  byte In Corso !"), 0)
        << dump(vt);
    EXPECT_GT(find_row(vt, "piazza"), 0) << dump(vt);
    EXPECT_EQ(find_row(vt, dialogue::on_screen(dialogue::missing("citt\xc3\xa0.txt"))), 0)
        << dump(vt);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"citt\xc3\xa0.txt"}) << "nothing new beside it";
}

TEST(Terminal, AConversionScrollsTheWindowAndLeavesRow25Alone)
{
    TempDirectory directory;
    std::string source;
    for (int line = 1; line <= 300; ++line) source += "riga " + std::to_string(line) + "\r";
    directory.write("a.txt", source);
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("a.txt\r1\r\r");
    ASSERT_TRUE(session->wait_exit()) << dump(session->screen());
    const VtermScreen& vt = session->screen();
    EXPECT_EQ(vt.text(20), "riga 299");
    EXPECT_EQ(vt.text(21), "riga 300");
    EXPECT_EQ(vt.text(23), the_end);
    EXPECT_EQ(vt.text(25), "");
    EXPECT_TRUE(light_grey_on_blue(vt, 1, 23));
    EXPECT_TRUE(blank(vt, 24, 25));
    EXPECT_EQ(vt.cursor_row(), 24);
    EXPECT_LT(session->output().size(), source.size() * 4) << "only what differs is sent";
}

// Many lines go to the screen at once between two frames; every stop must show exactly the
// lines that came before it, in order, and the end the last of them.
TEST(Terminal, EveryStopShowsTheLinesJustConverted)
{
    constexpr int page = 50;
    constexpr int lines = 7 * page + 30;
    TempDirectory directory;
    std::vector<std::string> shown;
    std::string source;
    for (int line = 1; line <= lines; ++line) {
        shown.push_back("riga " + std::to_string(line) +
                        std::string(static_cast<std::size_t>(line * 13 % 70), '.'));
        source += shown.back() + "\r\n";
    }
    directory.write("a.txt", source);
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("a.txt\r1\r" + std::to_string(page) + "\r");
    const VtermScreen& vt = session->screen();
    for (int stop = 1; stop * page <= lines; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        const std::string last = shown[static_cast<std::size_t>(stop * page - 1)];
        ASSERT_TRUE(session->wait_for_frame([&](const VtermScreen& screen) {
            return screen.text(23) == last &&
                   screen.text(24).starts_with("   --------------- Byte");
        })) << dump(vt);
        for (int row = 1; row <= 23; ++row) {
            EXPECT_EQ(vt.text(row), shown[static_cast<std::size_t>(stop * page - 24 + row)])
                << "row " << row << "\n"
                << dump(vt);
        }
        session->send("\r");
    }
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    // The last stop's row, the rest of the lines, a blank row and the end.
    EXPECT_EQ(vt.text(21), shown.back()) << dump(vt);
    EXPECT_EQ(vt.text(22), "");
    EXPECT_EQ(vt.text(23), "Fine Conversione !");
}

// The program converting the FIFO "sorgente", whose writing end the test holds: a source that
// gives its bytes only when the test writes them, and ends only when the test closes it.
class FifoSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        const auto fifo = directory.path() / "sorgente";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        session = start(directory);
        ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
        session->send("sorgente\r");
        writer = open(fifo.c_str(), O_WRONLY);  // waits for the program to open it
        ASSERT_GE(writer, 0);
    }
    void TearDown() override { close_source(); }
    void close_source()
    {
        if (writer >= 0) close(writer);
        writer = -1;
    }

    TempDirectory directory;
    std::unique_ptr<PtySession> session;
    int writer = -1;
};

// The keyboard is watched while the source has nothing to give: Esc typed then ends the run
// at once, as at a key step; the line not yet flushed is neither shown nor written.
TEST_F(FifoSource, EscTypedWhileTheSourceIsSilentEndsTheRunAtOnce)
{
    session->send("\r\r");
    ASSERT_EQ(write(writer, "uno\rdue\rtr", 10), 10);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return find_row(screen, "due") > 0;
    })) << dump(vt);
    ASSERT_TRUE(session->wait_for_key_wait()) << "the program waits for the source";
    session->send("\x1b");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << "the source is still open, so only Esc can have ended the run\n"
                        << dump(vt);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(directory.read("STRATTO.TXT"), "uno\r\ndue\r\n");
    const int due = find_row(vt, "due");
    for (int row = due + 1; row <= 25; ++row) EXPECT_EQ(vt.text(row), "") << dump(vt);
    EXPECT_EQ(vt.text(due - 1), "uno");
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

// Any other key typed while the source is silent waits for the key steps, in order: "x" is
// taken at the next line and dropped, "1" at the one after, which pauses.
TEST_F(FifoSource, KeysTypedWhileTheSourceIsSilentWaitForTheKeyStepsInOrder)
{
    session->send("\r\r");
    ASSERT_EQ(write(writer, "uno\r", 4), 4);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return find_row(screen, "uno") > 0;
    })) << dump(vt);
    ASSERT_TRUE(session->wait_for_key_wait());
    session->send("x1");
    ASSERT_TRUE(session->wait_for_unread_input(0)) << "the keys are read while the source waits";
    ASSERT_EQ(write(writer, "due\rtre\rquattro\r", 16), 16);
    const auto pause_row = [](const VtermScreen& screen) {
        for (int row = 1; row <= 25; ++row) {
            if (screen.text(row).starts_with("   --------------- Byte ")) return row;
        }
        return 0;
    };
    ASSERT_TRUE(session->wait_until([&](const VtermScreen& screen) {
        return pause_row(screen) > 0;
    })) << dump(vt);
    EXPECT_EQ(pause_row(vt), find_row(vt, "tre") + 1) << dump(vt);
    EXPECT_EQ(find_row(vt, "quattro"), 0) << dump(vt);
    session->send("\r");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return find_row(screen, "quattro") > 0;
    })) << dump(vt);
    close_source();
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    EXPECT_GT(find_row(vt, "Fine Conversione !"), 0) << dump(vt);
    EXPECT_EQ(directory.read("STRATTO.TXT"), "uno\r\ndue\r\ntre\r\nquattro\r\n");
}

// Another terminal as the source, where nobody types: waited for like a silent FIFO. No line
// was flushed, so the end of the run says the file is missing, as it does after any end.
TEST(Terminal, EscTypedWhileATerminalDeviceGivesNothingEndsTheRun)
{
    TempDirectory directory;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string device = ttyname(slave);
    auto session = start(directory);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send(device + "\r1\r\r");
    ASSERT_TRUE(session->wait_until(row_is(7, page_prompt))) << dump(vt);
    ASSERT_TRUE(session->wait_for_key_wait()) << "the program waits for the source";
    session->send("\x1b");
    const auto status = session->wait_exit();
    close(slave);
    close(master);
    ASSERT_TRUE(status) << dump(vt);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(vt.text(8), "File " + device + " Inesistente !") << dump(vt);
    EXPECT_EQ(find_row(vt, the_end), 0) << dump(vt);
}

TEST_F(FifoSource, LinesOfASourceThatWaitsAreOnTheScreenWhileItWaits)
{
    session->send("1\r\r");
    ASSERT_EQ(write(writer, "uno\r", 4), 4);
    // Nothing more arrives: the line must show all the same.
    EXPECT_TRUE(session->wait_until([](const VtermScreen& vt) { return find_row(vt, "uno") > 0; }))
        << dump(session->screen());
    close_source();
    EXPECT_TRUE(session->wait_exit());
}

// ---- Keys during a conversion at full speed ---------------------------------------------------

// The promise is 100 ms from the key's arrival (bench/run.sh measures it); the rest is room for
// a loaded machine and the sanitizers. A key that is not looked at lets the run go on for
// seconds, or for ever.
constexpr auto key_bound = 600ms;

const std::string stop_opening = "   --------------- Byte ";

int stop_row(const VtermScreen& vt)
{
    for (int row = 1; row <= vt.rows(); ++row) {
        if (vt.text(row).starts_with(stop_opening)) return row;
    }
    return 0;
}

// Lines of many lengths, a CR LF after each, as prose has them.
std::string generated_lines()
{
    std::string lines;
    for (int line = 0; line < 80; ++line) {
        lines += "riga " + std::to_string(line) + " del sorgente generato" +
                 std::string(static_cast<std::size_t>(line * 7 % 50), '.') + "\r\n";
    }
    return lines;
}

// Just under 2 GiB, sparse: the lines at every mebibyte, NULs (holes) between them. Many
// seconds of converting, and little to write.
constexpr std::uintmax_t long_file_size = (std::uintmax_t{1} << 31) - 16;

void write_long_file(const std::filesystem::path& path)
{
    const std::string lines = generated_lines();
    std::ofstream file(path, std::ios::binary);
    for (std::uintmax_t at = 0; at + lines.size() < long_file_size; at += std::uintmax_t{1} << 20) {
        file.seekp(static_cast<std::streamoff>(at));
        file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    }
    file.close();
    std::filesystem::resize_file(path, long_file_size);
}

// The last three give no line: a key step never comes.
enum class LongSource : std::uint8_t { file, device, fifo, zeros, holes };

struct LongRunCase : NamedCase {
    LongSource source;
    const char* mode;  // the mode answer: "1" reads only, "" writes STRATTO.TXT too
};

// Bytes the process has read so far.
std::uint64_t bytes_read(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value) {
        if (field == "rchar:") return value;
    }
    return 0;
}

// Sparse and empty, 8 GiB of holes: NULs only, no line for many seconds.
constexpr std::uintmax_t holes_size = std::uintmax_t{8} << 30;

// The program converting a source that lasts far longer than a key takes to act, from its
// first lines on the screen.
class LongRun : public ::testing::TestWithParam<LongRunCase> {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        std::string name;
        switch (GetParam().source) {
        case LongSource::file:
            name = "lungo";
            write_long_file(directory.path() / name);
            break;
        case LongSource::device: name = "/dev/urandom"; break;
        case LongSource::fifo:
            name = "sorgente";
            ASSERT_EQ(mkfifo((directory.path() / name).c_str(), 0600), 0);
            feed_fifo(directory.path() / name);
            break;
        case LongSource::zeros: name = "/dev/zero"; break;
        case LongSource::holes:
            name = "vuoto";
            std::ofstream(directory.path() / name).close();
            std::filesystem::resize_file(directory.path() / name, holes_size);
            break;
        }
        session = start(directory);
        ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
        session->send(name + "\r" + GetParam().mode + "\r\r");
        if (GetParam().source >= LongSource::zeros) {
            // Well into the conversion: 16 MiB read, and not one line shown.
            ASSERT_TRUE(session->wait_until([&](const VtermScreen&) {
                return bytes_read(session->pid()) >= (std::uint64_t{16} << 20);
            })) << dump(session->screen());
            return;
        }
        ASSERT_TRUE(session->wait_for_frame([](const VtermScreen& vt) {
            return vt.text(7) != page_prompt && !vt.text(8).empty();
        })) << dump(session->screen());
    }

    // Lines as fast as the program takes them, until it lets go of the FIFO or the test ends.
    void feed_fifo(const std::filesystem::path& fifo)
    {
        writer = std::jthread([fifo](const std::stop_token& stop) {
            int fd = -1;
            while (fd < 0 && !stop.stop_requested()) {
                fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // no reader yet: ENXIO
                if (fd < 0) std::this_thread::sleep_for(1ms);
            }
            const std::string lines = generated_lines();
            std::size_t at = 0;
            while (!stop.stop_requested()) {
                pollfd room{fd, POLLOUT, 0};
                if (poll(&room, 1, 20) <= 0) continue;
                const ssize_t written = write(fd, lines.data() + at, lines.size() - at);
                if (written < 0 && errno == EAGAIN) continue;
                if (written <= 0) break;  // the program has let go of it
                at = (at + static_cast<std::size_t>(written)) % lines.size();
            }
            if (fd >= 0) close(fd);
        });
    }

    // Esc: the run ends within the bound, without the end of the conversion, the terminal put
    // back.
    void expect_esc_ends_the_run()
    {
        const auto typed = PtySession::Clock::now();
        session->send("\x1b");
        const auto status = session->wait_exit();
        const VtermScreen& vt = session->screen();
        ASSERT_TRUE(status) << "Esc was not taken\n" << dump(vt);
        EXPECT_LT(session->ended_at() - typed, key_bound);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(find_row(vt, the_end), 0) << dump(vt);
        EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    }

    TempDirectory directory;
    std::unique_ptr<PtySession> session;
    std::jthread writer;  // joined first: before the session and the directory go
};

TEST_P(LongRun, EscEndsTheRunAtOnce) { expect_esc_ends_the_run(); }

// The sources that give lines, whose key steps a "1" stops at.
class LongRunOfLines : public LongRun {};

TEST_P(LongRunOfLines, OneStopsTheRunAtOnceReturnGoesOnAndEscEnds)
{
    const VtermScreen& vt = session->screen();
    const auto typed = PtySession::Clock::now();
    session->send("1");
    ASSERT_TRUE(session->wait_for_frame([](const VtermScreen& screen) {
        return stop_row(screen) > 0;
    })) << dump(vt);
    EXPECT_LT(PtySession::Clock::now() - typed, key_bound);
    ASSERT_TRUE(session->wait_for_key_wait()) << "the stop waits for its answer";
    session->send("\r");
    ASSERT_TRUE(session->wait_for_frame([](const VtermScreen& screen) {
        return stop_row(screen) == 0;  // lines again, which scroll it away
    })) << dump(vt);
    expect_esc_ends_the_run();
}

const std::vector<LongRunCase> sources_of_lines{
    LongRunCase{{"FileReadOnly"}, LongSource::file, "1"},
    LongRunCase{{"FileWriting"}, LongSource::file, ""},
    LongRunCase{{"Device"}, LongSource::device, "1"},
    LongRunCase{{"FifoWriting"}, LongSource::fifo, ""}};

std::vector<LongRunCase> every_source()
{
    std::vector<LongRunCase> sources = sources_of_lines;
    sources.insert(sources.end(),
                   {LongRunCase{{"ZerosReadOnly"}, LongSource::zeros, "1"},
                    LongRunCase{{"ZerosWriting"}, LongSource::zeros, ""},
                    LongRunCase{{"SparseWithNoLineReadOnly"}, LongSource::holes, "1"},
                    LongRunCase{{"SparseWithNoLineWriting"}, LongSource::holes, ""}});
    return sources;
}

INSTANTIATE_TEST_SUITE_P(Sources, LongRun, ::testing::ValuesIn(every_source()), CaseName{});
INSTANTIATE_TEST_SUITE_P(Sources, LongRunOfLines, ::testing::ValuesIn(sources_of_lines),
                         CaseName{});

// STRATTO.TXT a FIFO whose reader does not read yet: the keys typed while its write waits are
// taken then, and wait for their key steps, in order: "1" stops the run once the reader reads.
TEST(Terminal, KeysTypedWhileTheTextFileWaitsActAtTheNextKeyStep)
{
    std::signal(SIGPIPE, SIG_IGN);
    TempDirectory directory;
    std::string source;
    for (int line = 0; line < 20000; ++line) source += "riga " + std::to_string(line) + "\r\n";
    directory.write("a.txt", source);
    const auto fifo = directory.path() / "STRATTO.TXT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto session = start(directory);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("a.txt\r\r\r");
    // The FIFO full, and the program asleep in the wait of its next write.
    ASSERT_TRUE(session->wait_until([&](const VtermScreen&) {
        int queued = 0;
        return ioctl(reader, FIONREAD, &queued) == 0 && queued > fcntl(reader, F_GETPIPE_SZ) - 512;
    })) << dump(vt);
    ASSERT_TRUE(session->wait_for_key_wait()) << "the write waits in poll\n" << dump(vt);
    session->send("1");
    EXPECT_TRUE(session->wait_for_unread_input(0)) << "the key is read while the write waits";
    EXPECT_EQ(stop_row(vt), 0) << dump(vt);
    const bool stopped = session->wait_until([&](const VtermScreen& screen) {
        char bytes[65536];
        while (read(reader, bytes, sizeof bytes) > 0) {}
        return stop_row(screen) > 0;
    });
    close(reader);
    EXPECT_TRUE(stopped) << dump(vt);
}

// Keys typed before the conversion starts are taken by the first lines' key steps, as ever: "1"
// stops at the first line, and an Esc typed with the answer to the stop ends at the next one.
TEST(Terminal, KeysTypedBeforeTheConversionActAtTheFirstLines)
{
    TempDirectory directory;
    write_long_file(directory.path() / "lungo");
    const std::string lines = generated_lines();
    const std::size_t first_end = lines.find('\r');
    const std::size_t second_end = lines.find('\r', first_end + 1);
    auto session = start(directory);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("lungo\r1\r\r1");
    // The first line's CR is the last byte read.
    ASSERT_TRUE(session->wait_for_frame(row_is(9, dialogue::stop(first_end + 2, long_file_size))))
        << dump(vt);
    EXPECT_EQ(vt.text(8), lines.substr(0, first_end));
    ASSERT_TRUE(session->wait_for_key_wait());
    session->send("\r\x1b");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << dump(vt);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(vt.text(10), lines.substr(first_end + 2, second_end - first_end - 2)) << dump(vt);
    EXPECT_EQ(vt.text(11), "") << dump(vt);
}

TEST(Terminal, TheLineEditorTakesTheTerminalsKeys)
{
    TempDirectory directory;
    directory.write("a.txt", "ok\r");
    auto session = start(directory);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    // Home, then Ins: the block cursor at the reply's first cell.
    session->send("b.txt\x1b[H\x1b[2~");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return screen.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK;
    })) << dump(vt);
    EXPECT_EQ(vt.cursor_column(), 55);
    // "a" goes in before the b, Del takes the b away and keeps insert mode.
    session->send("a\x1b[3~");
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt + " a.txt"))) << dump(vt);
    EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    // End turns insert mode off; the terminal's Backspace byte deletes backwards.
    session->send("\x1b[Fzz\x7f\x7f");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return screen.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE &&
               screen.cursor_column() == 60;
    })) << dump(vt);
    EXPECT_EQ(vt.text(4), name_prompt + " a.txt");
    // Ctrl+Left and Ctrl+End erase the extension; Esc then erases everything, on the screen too.
    session->send("\x1b[1;5D\x05");
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt + " a."))) << dump(vt);
    session->send("\x1b");
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt))) << dump(vt);
    session->send("a.txt\r1\r\r");
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    EXPECT_GT(find_row(vt, "ok"), 0) << dump(vt);
}

// The listing pauses per screenful and scrolls the whole terminal; the dialogue then goes on
// below it (from row 25, after a line end) and the listing scrolls up with it, never painted
// over with what the program had shown there before.
TEST(Terminal, TheDirectoryListingStaysOnTheScreenAndTheDialogueGoesOnBelowIt)
{
    TempDirectory directory;
    for (int file = 10; file < 50; ++file) directory.write("file" + std::to_string(file), "");
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("\r");
    const VtermScreen& vt = session->screen();
    auto more_waits = [](const VtermScreen& screen) {
        return screen.text(25).find("More") != std::string::npos;
    };
    ASSERT_TRUE(session->wait_until(more_waits)) << dump(vt);
    EXPECT_FALSE(raw(session->modes())) << "the command has the terminal in its normal mode";
    // The listing's last screenful ends it: no key is needed at its end.
    session->send(" ");
    ASSERT_TRUE(session->wait_until(row_is(24, name_prompt))) << dump(vt);
    EXPECT_EQ(vt.text(22), intro);
    EXPECT_EQ(vt.text(25), "");
    const auto listed = [&vt](const std::string& name) {
        for (int row = 1; row <= 25; ++row) {
            if (vt.text(row).ends_with(" " + name)) return row;
        }
        return 0;
    };
    const int last_file = listed("file49");
    EXPECT_GT(last_file, 0) << dump(vt);
    EXPECT_LT(last_file, 22);
    EXPECT_TRUE(raw(session->modes()));

    session->send("file10\r1\r\r");
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    EXPECT_EQ(find_row(vt, intro, 5) - listed("file49"), 22 - last_file)
        << "scrolled up with the dialogue\n"
        << dump(vt);
    EXPECT_EQ(vt.text(23), dialogue::on_screen(dialogue::missing("file10")));
    EXPECT_EQ(vt.text(25), "");
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

// Names that would clear the screen, retitle the window, switch to the alternate screen and
// make the terminal answer reach it as question marks; the dialogue goes on below the listing.
TEST(Terminal, TheDirectoryListingNeverSendsTheControlCharactersOfANameToTheTerminal)
{
    TempDirectory directory;
    directory.write("a\x1b[2J\x1b]0;x\x07", "");
    directory.write("b\x1b[?1049h", "");
    directory.write("c\x1b[6n", "");
    auto session = start(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("\r");
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return find_row(screen, name_prompt, 5) > 0;
    })) << dump(vt);
    const int listed = find_row(vt, intro, 5);
    ASSERT_GT(listed, 0) << dump(vt);
    EXPECT_TRUE(vt.text(listed - 3).ends_with(" a?[2J?]0;x?")) << dump(vt);
    EXPECT_TRUE(vt.text(listed - 2).ends_with(" b?[?1049h")) << dump(vt);
    EXPECT_TRUE(vt.text(listed - 1).ends_with(" c?[6n")) << dump(vt);
    // From the first frame on: before it, the program clears the screen itself.
    const std::string output = session->output().substr(session->output().find("\x1b[?2026h"));
    const std::pair<std::string, const char*> from_the_names[] = {
        {"\x1b[2J", "clear"}, {"\x1b]", "title"}, {"\x07", "BEL"}, {"\x1b[?1049h", "alternate"}};
    for (const auto& [bytes, what] : from_the_names)
        EXPECT_EQ(output.find(bytes), std::string::npos) << what;
    EXPECT_EQ(output.find("\x1b[6n"), output.rfind("\x1b[6n")) << "only the program's own query";
    EXPECT_FALSE(vt.alternate_screen_seen());
    session->send("nuovo\r1\r\r");
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    EXPECT_GT(find_row(vt, "File nuovo Inesistente !"), listed) << dump(vt);
}

TEST(Terminal, WithOutputRedirectedTheScreenStillGetsTheColoursAndTheTypedReply)
{
    TempDirectory directory;
    directory.write("a.txt", "riga\r");
    const std::string output = (directory.path() / "uscita").string();
    auto session = PtySession::run([&] {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) != 1 || chdir(directory.path().c_str()) != 0) return 126;
        setenv("TERM", "xterm-256color", 1);
        execl(STRATTO_BINARY, STRATTO_BINARY, static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.cursor_visible() && vt.cell(25, 80).bg == 4;
    })) << dump(session->screen());
    session->send("a.txt");
    ASSERT_TRUE(session->wait_until(row_is(1, "a.txt"))) << dump(session->screen());
    session->send("\r1\r\r");
    ASSERT_TRUE(session->wait_exit());
    EXPECT_TRUE(light_grey_on_blue(session->screen(), 1, 3));
    EXPECT_EQ(session->screen().cursor_row(), 4);
    const std::string written = directory.read("uscita");
    EXPECT_NE(written.find(name_prompt + " a.txt\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("riga\r\n"), std::string::npos);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "nothing but the program's own bytes";
}

// The end of the process: after the break key (Ctrl+C) or a failure report, the program waits for
// one key, and only a key typed once the message is shown ends the wait.

// Keys typed before the message was shown are discarded; the process goes on waiting until a
// later key, then ends with `status` and the terminal put back.
// `signal`, when not 0, is the signal that ends the process instead of an exit.
void expect_only_a_later_key_ends_the_wait(PtySession& session, int exit_status, int signal = 0)
{
    ASSERT_TRUE(session.wait_until([](const VtermScreen& vt) {
        return find_row(vt, press_a_key) > 0;
    })) << dump(session.screen());
    ASSERT_TRUE(session.wait_for_key_wait()) << "a key typed before the wait began ended it";
    session.send("y");
    const auto status = session.wait_exit();
    ASSERT_TRUE(status);
    if (signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    } else {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == exit_status) << *status;
    }
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
}

TEST(EndingOnATerminal, TheBreakShowsInterruptionAfterTheTypedTextAndWaitsForAKey)
{
    TempDirectory directory;
    auto session = start(directory);
    ASSERT_TRUE(
        session->wait_until([](const VtermScreen& vt) { return vt.text(4).starts_with("Nome"); }));
    session->send("abc\x03x");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(4) == name_prompt + " abc" + interrupted;
    })) << dump(session->screen());
    EXPECT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(5) == press_a_key;
    })) << dump(session->screen());
    // The break key is no success: once the terminal is back, the process ends by SIGINT.
    expect_only_a_later_key_ends_the_wait(*session, 0, SIGINT);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(EndingOnATerminal, AReportedFailureWaitsForAKey)
{
    TempDirectory directory;
    DyingSource source;
    ASSERT_TRUE(source.made());
    std::filesystem::create_symlink(source.path(), directory.path() / "a.txt");
    auto session = start_with_a_full_text_file(directory);
    ASSERT_TRUE(
        session->wait_until([](const VtermScreen& vt) { return vt.text(4).starts_with("Nome"); }));
    // "1" typed ahead stops the run at its first line.
    session->send("a.txt\r\r\r1");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return find_row_with(vt, "Return=continua") > 0;
    })) << dump(session->screen());
    // The source's process ends meanwhile: the read after its first block fails (75, trapped),
    // and the text file's two lines then cannot be written at the close (61, reported).
    source.end();
    session->send("\rzz");
    // The report is longer than a row: it wraps at the right edge.
    const auto reported = [](const VtermScreen& vt) {
        const int row = find_row(
            vt, "Disco pieno nel riga Manca il numero di riga in modulo STRATTO  all'indirizzo 10");
        return row > 0 && vt.text(row + 1) == "00:0250" && vt.text(row + 2).empty() &&
               vt.text(row + 3) == press_a_key;
    };
    ASSERT_TRUE(session->wait_until(reported)) << dump(session->screen());
    expect_only_a_later_key_ends_the_wait(*session, 1);
}

// A text file that fails in the middle of many lines: the trap takes the failure, and the
// screen shows the lines before the one whose byte flushed the failing block (the first 512
// bytes hold 23 lines of 22), and nothing after them.
TEST(Terminal, ATextFileThatFailsAmidManyLinesShowsTheLinesBeforeTheFailingOne)
{
    TempDirectory directory;
    std::vector<std::string> lines;
    std::string source;
    for (int line = 1; line <= 60; ++line) {
        lines.push_back("riga " + std::to_string(line + 10) + std::string(13, '.'));
        source += lines.back() + "\r";
    }
    directory.write("a.txt", source);
    auto session = start_with_a_full_text_file(directory);
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("a.txt\r\r\r");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const VtermScreen& vt = session->screen();
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(vt.text(row), lines[static_cast<std::size_t>(row - 1)]) << dump(vt);
    }
    // Standard error is the terminal too: its line comes once the picture is left, below it.
    EXPECT_EQ(vt.text(24), "stratto: STRATTO.TXT: File too large") << dump(vt);
    EXPECT_EQ(vt.text(25), "") << dump(vt);
}

}  // namespace
}  // namespace stratto::test
