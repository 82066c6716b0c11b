// SPDX-License-Identifier: MIT
#include "terminal/tty_terminal.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/pty_session.h"

namespace stratto::test {
namespace {

using namespace std::chrono_literals;

// What a child reports to the test, through a pipe.
class Report {
public:
    Report()
    {
        if (pipe(fds_) != 0) std::abort();
    }
    ~Report()
    {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void write_line(const std::string& line) const
    {
        const std::string text = line + "\n";
        if (write(fds_[1], text.data(), text.size()) < 0) std::abort();
    }
    // Whether the child has written something not read yet.
    bool has_news() const
    {
        pollfd look{fds_[0], POLLIN, 0};
        return poll(&look, 1, 0) > 0;
    }
    // Everything the child wrote, once it has ended.
    std::string read_all()
    {
        close(fds_[1]);
        fds_[1] = -1;
        std::string out;
        char bytes[256];
        for (ssize_t got; (got = read(fds_[0], bytes, sizeof bytes)) > 0;)
            out.append(bytes, static_cast<std::size_t>(got));
        return out;
    }

private:
    int fds_[2];
};

std::string describe(Key key) { return (key.extended ? "x" : "c") + std::to_string(key.code); }

// Each key described, each followed by a space.
std::string describe_all(const std::deque<Key>& keys)
{
    std::string line;
    for (Key key : keys) line += describe(key) + " ";
    return line;
}

// Where the model's cursor stands, as "row,column".
std::string cursor_place(const Screen& screen)
{
    return std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_column());
}

void print(Screen& screen, std::string_view text)
{
    for (char c : text) screen.print_char(static_cast<std::uint8_t>(c));
}

Screen blue_screen(std::string_view text)
{
    Screen screen;
    screen.set_attribute(0x17);
    screen.clear();
    print(screen, text);
    return screen;
}

// The child's usual start: the display open and showing "pronto" on its first row, which the
// test waits for before it types. nullptr without a terminal.
std::unique_ptr<Display> open_showing_ready(Screen& screen)
{
    auto terminal = open_display(true);
    if (terminal) {
        screen = blue_screen("pronto");
        terminal->show(screen, true);
    }
    return terminal;
}

bool raw(const termios& modes)
{
    return (modes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
           (modes.c_iflag & (IXON | ICRNL)) == 0;
}

TEST(TtyTerminal, KeysArriveDecodedAndInOrderAndTheModesComeBack)
{
    Report report;
    auto session = PtySession::run([&report] {
        Screen screen;
        auto terminal = open_showing_ready(screen);
        if (!terminal) return 3;
        std::deque<Key> keys;
        while (keys.size() < 7) {
            terminal->wait_for_keys(keys);
            // How many have come, so that the test types the next ones only then.
            screen.place_cursor(2, 1);
            print(screen, std::to_string(keys.size()));
            terminal->show(screen, true);
        }
        report.write_line(describe_all(keys));
        return 0;
    });
    ASSERT_TRUE(session->wait_until(row_is(1, "pronto"))) << dump(session->screen());
    EXPECT_TRUE(raw(session->modes()));
    session->send("a\x1b[1;5D\x03\x13\x11");
    ASSERT_TRUE(session->wait_until(row_is(2, "5"))) << dump(session->screen());
    session->send("\x1b");  // alone: Esc once the short wait is over
    ASSERT_TRUE(session->wait_until(row_is(2, "6"))) << dump(session->screen());
    session->send("\xc3\xa0");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(report.read_all(), "c97 x115 c3 c19 c17 c27 c133 \n");
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    EXPECT_EQ(session->output().find("\x1b[?1036s\x1b[?1036h"), 0u);
    EXPECT_TRUE(session->output().ends_with("\x1b[?1036r"))
        << "Alt put back as the terminal had it";
    EXPECT_TRUE(session->screen().cursor_visible());
    EXPECT_EQ(session->screen().text(1), "pronto") << "the picture stays";
    EXPECT_FALSE(session->screen().alternate_screen_seen());
}

// A pager in the same pipe reads the same terminal on a descriptor of its own, and waits
// there: the raw modes must not make its read end at once with nothing.
TEST(TtyTerminal, AnotherReaderOfTheTerminalWaitsForItsKey)
{
    Report report;
    auto session = PtySession::run([&report] {
        Screen screen;
        auto terminal = open_showing_ready(screen);
        if (!terminal) return 3;
        const int pager = open("/dev/tty", O_RDONLY | O_CLOEXEC);
        if (pager < 0) return 4;
        char byte = 0;
        const ssize_t got = read(pager, &byte, 1);
        report.write_line(got == 1 ? std::string(1, byte) : "nothing: " + std::to_string(got));
        close(pager);
        return 0;
    });
    ASSERT_TRUE(session->wait_until(row_is(1, "pronto"))) << dump(session->screen());
    std::this_thread::sleep_for(100ms);  // the child is in its read by now, if it is not gone
    session->send("q");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(report.read_all(), "q\n");
}

struct CrashCase {
    int signal;
    int cursor_row;  // of the picture when it comes; the shell's prompt goes on the row below
};

TEST(TtyTerminal, ACrashPutsTheTerminalBackAndEndsByTheSignal)
{
    // Rows 10 and 19 for the row's two digits: the handler writes them without the library.
    for (const CrashCase c :
         {CrashCase{SIGSEGV, 1}, CrashCase{SIGABRT, 1}, CrashCase{SIGBUS, 1}, CrashCase{SIGFPE, 1},
          CrashCase{SIGILL, 1}, CrashCase{SIGSEGV, 10}, CrashCase{SIGABRT, 19}}) {
        const int signal = c.signal;
        auto session = PtySession::run([c] {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            auto terminal = open_display(true);
            Screen screen = blue_screen("prima del guasto");
            screen.place_cursor(c.cursor_row, 1);
            terminal->show(screen, true);
            std::raise(c.signal);
            return 0;
        });
        const auto status = session->wait_exit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << signal;
        EXPECT_TRUE(same_modes(session->modes(), session->initial_modes())) << signal;
        EXPECT_TRUE(session->screen().cursor_visible()) << signal;
        session->screen().feed("$");
        EXPECT_EQ(session->screen().text(1), "prima del guasto") << signal;
        EXPECT_EQ(session->screen().text(c.cursor_row + 1), "$")
            << "the prompt below the picture's cursor row " << c.cursor_row;
        EXPECT_EQ(session->screen().cell(c.cursor_row + 1, 1).bg, -1)
            << "in the shell's own colours";
        EXPECT_NE(session->output().find("\x1b[?1036r"), std::string::npos) << signal;
    }
}

// Calls itself until the stack is gone; the volatile bytes keep every frame.
int dive(int depth)
{
    volatile char room[1024];
    room[0] = static_cast<char>(depth);
    volatile bool deeper = true;
    return deeper ? dive(depth + 1) + room[0] : 0;
}

// The crash handler cannot run on the stack that overflowed: it has one of its own.
TEST(TtyTerminal, AStackOverflowPutsTheTerminalBack)
{
    auto session = PtySession::run([] {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const rlimit small_stack{std::size_t{1} << 20, std::size_t{1} << 20};
        setrlimit(RLIMIT_STACK, &small_stack);
        // The sanitizers' own signal stack would hide a missing one.
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
        auto terminal = open_display(true);
        Screen screen = blue_screen("prima del guasto");
        terminal->show(screen, true);
        return dive(0);
    });
    const auto status = session->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    EXPECT_TRUE(session->screen().cursor_visible());
    EXPECT_EQ(session->screen().text(1), "prima del guasto");
}

TEST(TtyTerminal, ACommandGetsTheNormalTerminalAndItsOutputIsKeptAfterwards)
{
    Report report;
    auto session = PtySession::run([&report] {
        auto terminal = open_display(true);
        Screen screen = blue_screen("\rNome del file: \r");
        terminal->show(screen, true);
        terminal->hand_over(screen);
        termios modes{};
        tcgetattr(0, &modes);
        report.write_line((modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0 ? "normal"
                                                                                       : "raw");
        const std::string listing = "file-uno\nfile-due\n";  // what the command writes
        if (write(1, listing.data(), listing.size()) < 0) return 4;
        terminal->take_back(screen);
        report.write_line(cursor_place(screen));
        print(screen, "Durante");
        terminal->show(screen, true);
        std::deque<Key> keys;
        while (keys.size() < 2) terminal->wait_for_keys(keys);
        report.write_line(describe(keys[0]) + " " + describe(keys[1]));
        return 0;
    });
    session->type_before_next_answer("k");  // typed while the cursor report is on its way
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) { return vt.text(5) == "Durante"; }))
        << dump(session->screen());
    session->send("z");
    ASSERT_TRUE(session->wait_exit());
    EXPECT_EQ(report.read_all(), "normal\n5,1\nc107 c122\n");
    const VtermScreen& vt = session->screen();
    EXPECT_EQ(vt.text(2), "Nome del file:");
    EXPECT_EQ(vt.text(3), "file-uno");
    EXPECT_EQ(vt.text(4), "file-due");
    EXPECT_EQ(vt.cell(3, 1).bg, 4) << "the command writes in the console's colours";
}

// A name holding CSI 6n makes the terminal answer while the listing runs. That answer comes
// before the program's own question and must never be taken for its answer; keys typed while
// the command ran stay typed ahead, in order.
TEST(TtyTerminal, OnlyTheAnswerToItsOwnQuestionPlacesTheCursorAfterACommand)
{
    Report report;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    auto session = PtySession::run([&report, &go] {
        auto terminal = open_display(true);
        Screen screen = blue_screen("\rNome del file: \r");
        terminal->show(screen, true);
        terminal->hand_over(screen);
        if (write(1, "\x1b[6n", 4) != 4) return 4;
        char byte = 0;
        if (read(go[0], &byte, 1) != 1) return 5;
        const std::string listing = "\nfile-uno\nfile-due\n";
        if (write(1, listing.data(), listing.size()) < 0) return 4;
        terminal->take_back(screen);
        report.write_line(cursor_place(screen));
        std::deque<Key> keys;
        while (keys.size() < 2) terminal->wait_for_keys(keys);
        report.write_line(describe_all(keys));
        return 0;
    });
    close(go[0]);
    const VtermScreen& vt = session->screen();
    // The terminal's answer arrives and is echoed, as the command has the terminal as it was.
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return screen.text(3).find("[3;1R") != std::string::npos;
    })) << dump(vt);
    session->send("k");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return screen.text(3).ends_with("k");
    })) << dump(vt);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return screen.text(5) == "file-due";
    })) << dump(vt);
    // Typed only once the terminal is taken back: before, it would be echoed and move the cursor.
    ASSERT_TRUE(session->wait_until([&report](const VtermScreen&) { return report.has_news(); }))
        << dump(vt);
    session->send("z");
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    EXPECT_EQ(report.read_all(), "6,1\nc107 c122 \n");
}

// A slow link: every answer comes after its wait has given up, so the first one arrives during
// the next question's wait. It is swallowed there, no key and no place: each command's place is
// its own answer's or none, never the one before (the next listing would paint over this one).
TEST(TtyTerminal, AnAnswerThatComesAfterItsWaitIsNeverTakenByTheNextQuestion)
{
    Report report;
    auto session = PtySession::run([&report] {
        auto terminal = open_display(true);
        Screen screen = blue_screen("\rNome del file: \r");
        terminal->show(screen, true);
        for (const std::string listing : {"file-uno\n", "file-due\nfile-tre\n"}) {
            terminal->hand_over(screen);
            if (write(1, listing.data(), listing.size()) < 0) return 4;
            terminal->take_back(screen);
            report.write_line(cursor_place(screen));
            std::deque<Key> keys;
            terminal->wait_for_keys(keys);
            report.write_line(describe_all(keys));
        }
        return 0;
    });
    session->delay_answers(1500ms);
    const VtermScreen& vt = session->screen();
    ASSERT_TRUE(session->wait_until([&report](const VtermScreen&) { return report.has_news(); }))
        << dump(vt);
    session->send("k");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
        return screen.text(4) == "file-tre";
    })) << dump(vt);
    // Both late answers in, the second after its wait too, and read.
    ASSERT_TRUE(session->wait_until([&session](const VtermScreen&) {
        return !session->answers_held();
    })) << dump(vt);
    ASSERT_TRUE(session->wait_for_unread_input(0));
    session->send("z");
    ASSERT_TRUE(session->wait_exit()) << dump(vt);
    // No answer in time: the cursor stays where each listing began.
    EXPECT_EQ(report.read_all(), "3,1\nc107 \n3,1\nc122 \n");
}

// An answer past the terminal's last row or column is that row or column: every row too many
// would be a line feed that pushes the user's scrollback further away.
TEST(TtyTerminal, AnAnswerPastTheTerminalsSizeIsClampedToIt)
{
    Report report;
    auto session = PtySession::run(
        [&report] {
            auto terminal = open_display(true);
            Screen screen = blue_screen("pronto");
            terminal->show(screen, true);
            terminal->hand_over(screen);
            terminal->take_back(screen);
            report.write_line(cursor_place(screen));
            return 0;
        },
        30, 100);
    session->answer_next_with("\x1b[99999;99999R\x1b[0n");
    ASSERT_TRUE(session->wait_exit()) << dump(session->screen());
    EXPECT_EQ(report.read_all(), "25,80\n");
    const std::string& output = session->output();
    const auto asked = output.find("\x1b[6n");
    ASSERT_NE(asked, std::string::npos);
    // The 5 rows below the picture scrolled up into it, and the line end of the ending.
    EXPECT_LE(std::count(output.begin() + static_cast<std::ptrdiff_t>(asked), output.end(), '\n'),
              30 - 25 + 1);
}

// The first frame pushes exactly the rows above the terminal's cursor into its scrollback, from
// wherever the shell left it, and no blank row; then the picture is alone on the screen.
TEST(TtyTerminal, TheFirstFrameScrollsWhatTheTerminalShowedIntoItsScrollback)
{
    for (int lines : {0, 3, 39, 60}) {
        auto session = PtySession::run(
            [] {
                auto terminal = open_display(true);
                Screen screen = blue_screen("pronto");
                terminal->show(screen, true);
                std::deque<Key> keys;
                terminal->wait_for_keys(keys);
                return 0;
            },
            40, 120);
        VtermScreen& vt = session->screen();
        std::vector<std::string> shown;
        for (int line = 1; line <= lines; ++line) {
            shown.push_back("riga " + std::to_string(line));
            vt.feed(shown.back() + "\r\n");
        }
        ASSERT_TRUE(session->wait_until([](const VtermScreen& screen) {
            return screen.text(1) == "pronto";
        })) << dump(vt);
        EXPECT_EQ(vt.scrollback(), shown) << lines;
        for (int row = 2; row <= 40; ++row) EXPECT_EQ(vt.text(row), "") << lines;
        session->send("q");
        EXPECT_TRUE(session->wait_exit());
    }
}

TEST(TtyTerminal, AResizeRepaintsWhileWaitingForAKey)
{
    auto session = PtySession::run([] {
        auto terminal = open_display(true);
        Screen screen = blue_screen("abc");
        terminal->show(screen, true);
        std::deque<Key> keys;
        terminal->wait_for_keys(keys);
        return 0;
    });
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) { return vt.text(1) == "abc"; }));
    // In the wait itself: a resize just before it is the next pass's to see, not the wait's.
    ASSERT_TRUE(session->wait_for_key_wait());
    session->screen().feed("\x1b[H\x1b[2J");  // as if the terminal lost its picture
    session->resize(30, 100);
    EXPECT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(1) == "abc" && vt.cell(25, 80).bg == 4;
    })) << dump(session->screen());
    session->send("q");
    EXPECT_TRUE(session->wait_exit());
}

// Printing line after line asks for a frame each time; the terminal gets about 60 a second.
// (What a look for keys costs in between is measured in the benchmarks.)
TEST(TtyTerminal, FramesArePaced)
{
    Report report;
    auto session = PtySession::run([&report] {
        auto terminal = open_display(true);
        Screen screen = blue_screen("");
        std::deque<Key> keys;
        const auto start = std::chrono::steady_clock::now();
        for (int line = 0; line < 20000; ++line) {
            print(screen, "riga " + std::to_string(line) + "\r");
            terminal->show(screen, false);
            terminal->collect_keys(keys);
        }
        terminal->show(screen, true);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        report.write_line(
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        return 0;
    });
    ASSERT_TRUE(session->wait_exit(60000ms));
    long elapsed_ms = 0;
    std::sscanf(report.read_all().c_str(), "%ld", &elapsed_ms);
    std::size_t frames = 0;
    for (auto at = session->output().find("\x1b[?2026h"); at != std::string::npos;
         at = session->output().find("\x1b[?2026h", at + 1)) {
        ++frames;
    }
    // Slower on a loaded machine only widens the bound: this counts frames, it times nothing.
    EXPECT_LE(frames, static_cast<std::size_t>(elapsed_ms / 16 + 3)) << elapsed_ms << " ms";
    EXPECT_EQ(session->screen().text(23), "riga 19999");
}

}  // namespace
}  // namespace stratto::test
