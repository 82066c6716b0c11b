// SPDX-License-Identifier: MIT
// What this file sends to the terminal besides the renderer's frames (Alt as Esc, the cursor
// query, the reset on a crash) is in the list at the top of renderer.cpp.

#include "terminal/tty_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "failures/failure.h"
#include "failures/process_end.h"
#include "system/calls.h"
#include "system/terminal_device.h"
#include "terminal/stream_cut.h"

namespace stratto {

namespace {

constexpr std::string_view alt_sends_escape = "\x1b[?1036s\x1b[?1036h";
constexpr std::string_view alt_restore = "\x1b[?1036r";
// The status question after the cursor's tells this query's answer from a late one to an earlier.
constexpr std::string_view cursor_query = "\x1b[6n\x1b[5n";

// About 60 frames a second: faster than the eye follows, slow enough that a conversion
// spends its time converting.
constexpr auto frame_interval = std::chrono::microseconds(16'667);
// A look for keys at most every millisecond (in practice every tick of the coarse clock, a
// few milliseconds): the conversion asks after every line, and a count with now and then a
// clock read (no system call) is all that costs in between. A SIGIO flag would save even
// that, but its signal would break into every blocking call of the program.
constexpr auto look_interval = std::chrono::milliseconds(1);
// The most calls of show_if_due or collect_keys_if_due between two reads of the clock. The
// count doubles up to this while calls come fast and drops to one when a read finds a
// frame's time gone, so a source whose lines turn slow delays a frame or a key look by this
// many lines at most.
constexpr int most_calls_per_read = 32;
// An Esc with nothing after it for this long was pressed alone; a terminal sends the bytes
// of one key in one write, so the rest of a sequence never lags this much.
constexpr auto lone_escape_wait = std::chrono::milliseconds(30);
constexpr int cursor_report_wait_ms = 1000;
// The most a terminal that does not read may hold the end of a run that a fatal signal ends:
// the first half for the rest of what was written (the frame in progress, the ending's), the
// second for the end of the sequence it stands in and the reset, if the rest did not go. Short,
// so that a run on a stalled terminal still ends about as fast as any wait does.
constexpr auto goodbye_time = std::chrono::milliseconds(16);
// Of 256 bytes each: far more than anyone types during a listing, and a bound on a flood.
constexpr int max_reads_before_query = 256;

// ---- What signal handlers need, set up before they are installed --------------------------

// Everything the signal handlers of the terminal read or write. They may run between any two
// instructions of the program, so what they read is set before they are installed or is a
// sig_atomic_t, and what they write is a flag the program takes where it draws or waits.
struct SignalState {
    // Set by the handlers; the wake pipe of the waits (wake_waits) says that one of them was.
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t continued = 0;  // the process went on after a stop

    // The terminal that a crash or a stop puts back: -1 for none.
    volatile std::sig_atomic_t fd = -1;
    volatile std::sig_atomic_t raw = 0;         // raw mode is on: the modes go back too
    volatile std::sig_atomic_t cursor_row = 0;  // the picture's; 0 while a command has the terminal
    termios raw_modes{};                        // taken again after a continue
    char reset[96]{};                           // the bytes that undo what the picture changed
    std::size_t reset_size = 0;
};

SignalState signal_state;

extern "C" void note_resize(int)
{
    const int saved_errno = errno;
    signal_state.resized = 1;
    wake_waits();
    errno = saved_errno;
}

// The prompt below the picture, on clean rows: CSI row H, CR LF, CSI J; nothing while no
// picture is shown (row 0). Its size; `place` has room for 16 bytes.
std::size_t prompt_place(int row, char* place)
{
    if (row <= 0) return 0;
    std::size_t size = 0;
    place[size++] = '\x1b';
    place[size++] = '[';
    if (row >= 10) place[size++] = static_cast<char>('0' + row / 10);
    place[size++] = static_cast<char>('0' + row % 10);
    place[size++] = 'H';
    place[size++] = '\r';
    place[size++] = '\n';
    place[size++] = '\x1b';
    place[size++] = '[';
    place[size++] = 'J';
    return size;
}

// What the program changed on the terminal, put back. Only async-signal-safe calls: write,
// tcsetattr.
void put_terminal_back()
{
    const int fd = signal_state.fd;
    if (fd >= 0) {
        ssize_t ignored = write(fd, signal_state.reset, signal_state.reset_size);
        char place[16];
        const std::size_t size = prompt_place(signal_state.cursor_row, place);
        if (size > 0) ignored = write(fd, place, size);
        (void)ignored;
        if (signal_state.raw != 0) put_found_modes_back(TCSANOW);
    }
}

extern "C" void restore_on_crash(int signal)
{
    put_terminal_back();
    crash_by_default_action(signal);
}

// Raw mode at once, so no key typed from now on is echoed or taken as a signal; the rest
// (the xterm mode and the picture) is redone where the program draws or waits.
extern "C" void resume_after_stop(int)
{
    const int saved_errno = errno;
    const int fd = signal_state.fd;
    if (fd >= 0 && signal_state.raw != 0) tcsetattr(fd, TCSANOW, &signal_state.raw_modes);
    signal_state.continued = 1;
    wake_waits();
    errno = saved_errno;
}

// The terminal as it was found, then the stop itself by the default action, at once, even
// in the middle of a blocking call; the rest of the job is done after SIGCONT.
extern "C" void stop_for_job_control(int)
{
    const int saved_errno = errno;
    if (signal_state.cursor_row > 0 || signal_state.raw != 0) put_terminal_back();
    stop_by_default_action();
    // In a process group that no shell controls the kernel drops the stop: the program goes
    // on at once, and needs its terminal back as after a continue.
    resume_after_stop(SIGCONT);
    errno = saved_errno;
}

void install_handlers(int fd, TerminalKind kind, bool keyboard)
{
    std::string reset = Renderer::reset_sequence(kind);
    if (keyboard && kind == TerminalKind::xterm) reset += alt_restore;
    signal_state.reset_size = std::min(reset.size(), sizeof signal_state.reset);
    std::memcpy(signal_state.reset, reset.data(), signal_state.reset_size);
    signal_state.fd = fd;
    install_terminal_signal_handlers(
        {restore_on_crash, note_resize, stop_for_job_control, resume_after_stop});
}

void remove_handlers()
{
    remove_terminal_signal_handlers();
    signal_state.fd = -1;
}

void apply_size(int fd, Renderer& renderer, int& rows, int& columns)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = Screen::rows;
        columns = Screen::columns;
    }
    renderer.set_size(rows, columns);
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

// What the terminal shows goes to its scrollback, as `clear` does in most terminals. From the
// cursor's row, rows - 1 line feeds first reach the bottom, then scroll exactly the rows above
// the cursor out of sight: those the shell filled, and no blank one. The margins go first so
// that the whole screen scrolls (ESC 7 and ESC 8 keep the cursor's row across CSI r, which
// homes it), and the default colours, so that the rows scrolled in and the cleared screen
// take them.
std::string scrolled_away(int rows)
{
    std::string out = "\x1b"
                      "7"
                      "\x1b[r"
                      "\x1b"
                      "8"
                      "\x1b[0m";
    out.append(static_cast<std::size_t>(rows - 1), '\n');
    out += "\x1b[H\x1b[2J";
    return out;
}

// The cells right of and below the picture, blanked in the terminal's default colours.
std::string outside_blanked(int rows, int columns)
{
    if (rows <= Screen::rows && columns <= Screen::columns) return {};
    std::string out = "\x1b[0m";
    if (columns > Screen::columns) {
        for (int row = 1; row <= std::min(rows, Screen::rows); ++row) {
            out += "\x1b[";
            append_number(out, row);
            out += ";";
            append_number(out, Screen::columns + 1);
            out += "H\x1b[K";
        }
    }
    if (rows > Screen::rows) {
        out += "\x1b[";
        append_number(out, Screen::rows + 1);
        out += "H\x1b[J";
    }
    return out;
}

}  // namespace

// ---- Raw mode -------------------------------------------------------------------------------

RawMode::RawMode(int fd) : fd_(fd) {}

RawMode::~RawMode() { leave(); }

void RawMode::enter()
{
    const TerminalDevice& terminal = terminal_device();
    if (active_ || terminal.fd != fd_ || !terminal.have_found) return;
    termios raw = terminal.found;
    // BRKINT: a break condition is no interrupt signal. ICRNL, INLCR, IGNCR: Enter arrives as
    // 13 and Ctrl+J as 10, unchanged, so the line editor can tell them apart. ISTRIP, INPCK:
    // all 8 bits of every byte, for UTF-8. IXON: Ctrl+S and Ctrl+Q are keys, not flow control.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | IXON);
    // ECHO: typed keys must not be printed over the picture. ICANON: every byte at once, not
    // a line at a time. ISIG: Ctrl+C, Ctrl+\ and Ctrl+Z arrive as keys 3, 28 and 26, not as
    // signals. IEXTEN: Ctrl+V and Ctrl+O arrive as keys too.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // The waiting is done with poll() on a descriptor that never blocks. VMIN 1, not 0: the modes
    // are the terminal's, so with 0 another reader of it (less in a pipe) would take "nothing
    // typed yet" for its end and quit, and a byte it took first would look like a hang-up here.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output processing (OPOST) stays on: frames hold no LF or TAB it could change, and a
    // stray diagnostic on standard error stays readable.
    signal_state.raw_modes = raw;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return;  // TCSANOW: keys typed ahead are kept
    active_ = true;
    signal_state.raw = 1;
}

void RawMode::leave()
{
    if (!active_) return;
    signal_state.raw = 0;
    // Once what was written has gone out, but never waiting past a fatal signal: a terminal that
    // does not drain (a paused emulator, a stalled link) would keep the process from ending.
    if (pending_fatal_signal != 0 || !put_found_modes_back(TCSADRAIN)) {
        put_found_modes_back(TCSANOW);
    }
    active_ = false;
}

// ---- The terminal ---------------------------------------------------------------------------

TtyTerminal::TtyTerminal(int fd, bool keyboard_from_terminal, TerminalKind kind, Palette palette)
    : fd_(fd), keyboard_(keyboard_from_terminal), kind_(kind), raw_(fd), renderer_(kind, palette)
{
    install_handlers(fd_, kind_, keyboard_);
    apply_size(fd_, renderer_, rows_, columns_);
    signal_state.resized = 0;
    if (keyboard_) {
        raw_.enter();
        if (kind_ == TerminalKind::xterm) write_all(alt_sends_escape);
    }
}

TtyTerminal::~TtyTerminal()
{
    std::string out;
    if (drawn_) renderer_.release(out, true);
    if (keyboard_ && kind_ == TerminalKind::xterm) out += alt_restore;
    write_all(out);
    if (saying_goodbye_) say_goodbye();
    raw_.leave();
    remove_handlers();
    close_terminal_device();
}

// A terminal that takes nothing for a while (a paused emulator, a stalled link) is waited for
// until a fatal signal comes. From then on it gets a short while to take what is left (see
// goodbye_time), and the run ends all the same. Never throws: the ending writes through here too.
void TtyTerminal::write_all(std::string_view bytes)
{
    if (bytes.empty() || gone_) return;
    std::size_t went = 0;
    if (!saying_goodbye_) {
        const WriteOutcome outcome = pending_fatal_signal != 0
                                         ? WriteOutcome{0, true, 0}
                                         : write_whole(fd_, bytes.data(), bytes.size());
        if (outcome.error != 0) gone_ = true;
        // A write cut for a key leaves the rest; only a fatal signal's ending says goodbye.
        if (!outcome.signalled || pending_fatal_signal == 0) return;
        went = outcome.written;
        saying_goodbye_ = true;
        rest_by_ = Clock::now() + goodbye_time / 2;
        reset_by_ = Clock::now() + goodbye_time;
        in_sequence_ = next_cut(bytes, 0, went) - went;
    }
    unsent_.append(bytes.substr(went));
    send_unsent(rest_by_);
}

void TtyTerminal::send_unsent(Clock::time_point deadline)
{
    if (unsent_.empty()) return;
    const std::size_t went = write_before(fd_, unsent_, deadline);
    in_sequence_ =
        went <= in_sequence_ ? in_sequence_ - went : next_cut(unsent_, in_sequence_, went) - went;
    unsent_.erase(0, went);
}

void TtyTerminal::say_goodbye()
{
    if (unsent_.empty() || gone_) return;
    unsent_.resize(in_sequence_);
    unsent_.append(signal_state.reset, signal_state.reset_size);
    char place[16];
    const std::size_t place_size = prompt_place(drawn_ ? signal_state.cursor_row : 0, place);
    unsent_.append(place, place_size);
    send_unsent(reset_by_);
    if (unsent_.empty()) return;
    // Still not taken in time: what the terminal holds unread is dropped, so that the reset fits
    // and is what it reads once it wakes. CAN first ends any sequence the drop cut.
    if (tcflush(fd_, TCOFLUSH) != 0) return;
    unsent_.clear();
    unsent_.push_back('\x18');
    unsent_.append(signal_state.reset, signal_state.reset_size);
    unsent_.append(place, place_size);
    write_before(fd_, unsent_, Clock::now());
}

TtyTerminal::PacingClock::time_point TtyTerminal::PacingClock::now() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

TtyTerminal::PacingClock::time_point TtyTerminal::paced_now()
{
    const PacingClock::time_point now = PacingClock::now();
    calls_per_read_ =
        now - read_at_ > frame_interval ? 1 : std::min(2 * calls_per_read_, most_calls_per_read);
    read_at_ = now;
    return now;
}

void TtyTerminal::draw(const Screen& screen)
{
    if (signal_state.continued != 0) {
        // Stopped and continued: the terminal may show anything and be in any mode by now.
        signal_state.continued = 0;
        signal_state.resized = 1;
        if (keyboard_ && kind_ == TerminalKind::xterm) write_all(alt_sends_escape);
    }
    if (signal_state.resized != 0) {
        signal_state.resized = 0;
        apply_size(fd_, renderer_, rows_, columns_);
        if (drawn_) write_all(outside_blanked(rows_, columns_));
    }
    if (!drawn_) write_all(scrolled_away(rows_));
    renderer_.render(screen, frame_);
    write_all(frame_);
    frame_.clear();
    read_at_ = PacingClock::now();
    next_frame_ = read_at_ + frame_interval;
    // A frame comes also after a wait for a silent source: the next line looks at the clock.
    shows_to_pass_ = 0;
    looks_to_pass_ = 0;
    drawn_ = true;
    last_screen_ = &screen;
    signal_state.cursor_row = screen.cursor_row();
}

void TtyTerminal::show(const Screen& screen, bool complete)
{
    if (!complete && signal_state.resized == 0 && signal_state.continued == 0) {
        const PacingClock::time_point now = paced_now();
        shows_to_pass_ = calls_per_read_ - 1;
        if (now < next_frame_) return;
    }
    draw(screen);
}

void TtyTerminal::take_held(std::deque<Key>& queue)
{
    if (held_.empty()) return;
    queue.insert(queue.end(), held_.begin(), held_.end());
    held_.clear();
}

bool TtyTerminal::read_keys(int timeout_ms, std::deque<Key>& queue)
{
    pollfd look{fd_, POLLIN, 0};
    wait_for({&look, 1}, timeout_ms);
    if (look.revents == 0) return false;  // the time ran out, or a resize or a continue came
    if ((look.revents & POLLIN) != 0) {
        char bytes[256];
        const ssize_t got = retry_interrupted([&] { return read(fd_, bytes, sizeof bytes); });
        if (got > 0) {
            const bool was_pending = decoder_.pending();
            decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), queue);
            if (decoder_.pending() && !was_pending) pending_since_ = Clock::now();
            return true;
        }
        if (got < 0 && errno == EAGAIN) return true;
    }
    // Hung up: no key will ever come, and the program ends as it does at the end of input.
    gone_ = true;
    throw EndNow{};
}

void TtyTerminal::resolve_lone_escape(Clock::time_point now, std::deque<Key>& queue)
{
    if (decoder_.pending() && now - pending_since_ >= lone_escape_wait) decoder_.resolve(queue);
}

void TtyTerminal::finish_sequence(std::deque<Key>& queue)
{
    while (decoder_.pending()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            lone_escape_wait - (Clock::now() - pending_since_));
        if (left.count() <= 0) {
            decoder_.resolve(queue);
            return;
        }
        read_keys(static_cast<int>(left.count()), queue);
    }
}

void TtyTerminal::collect_keys(std::deque<Key>& queue)
{
    end_if_fatal_signal();
    take_held(queue);
    if (!keyboard_) return;
    const PacingClock::time_point now = paced_now();
    looks_to_pass_ = calls_per_read_ - 1;
    if (now < next_look_) return;
    next_look_ = now + look_interval;
    read_keys(0, queue);
    // The rest of a sequence, or the end of the wait that makes an Esc lone, is awaited here:
    // the next look may come only with the next line of a slow source, much too late.
    finish_sequence(queue);
}

void TtyTerminal::take_arrived_keys(std::deque<Key>& queue)
{
    take_held(queue);
    if (!keyboard_) return;
    read_keys(0, queue);
    finish_sequence(queue);
}

int TtyTerminal::key_wait_ms() const
{
    if (!decoder_.pending()) return -1;
    const auto left = lone_escape_wait - (Clock::now() - pending_since_);
    return static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

bool TtyTerminal::wait_for_keys(std::deque<Key>& queue)
{
    const std::size_t had = queue.size();
    take_held(queue);
    if (!keyboard_) return queue.size() != had;  // the keys come from standard input, not from here
    while (queue.size() == had) {
        end_if_fatal_signal();
        if ((signal_state.resized != 0 || signal_state.continued != 0) && last_screen_ != nullptr)
            draw(*last_screen_);
        read_keys(key_wait_ms(), queue);  // a resize or a continue is looked at on the next pass
        resolve_lone_escape(Clock::now(), queue);
    }
    // Time has gone by, and the next look reads at once: a key typed with the one taken (an
    // Esc after a Return, say) is found by the next key step, still in the same clock tick.
    looks_to_pass_ = 0;
    shows_to_pass_ = 0;
    next_look_ = {};
    return true;
}

bool TtyTerminal::wait_for_key_or_source(int source, std::deque<Key>& queue)
{
    const std::size_t had = queue.size();
    take_held(queue);
    if (!keyboard_) return queue.size() == had;
    while (queue.size() == had) {
        end_if_fatal_signal();
        if ((signal_state.resized != 0 || signal_state.continued != 0) && last_screen_ != nullptr)
            draw(*last_screen_);
        pollfd looks[2] = {{fd_, POLLIN, 0}, {source, POLLIN, 0}};
        wait_for(looks, key_wait_ms());
        if (looks[0].revents != 0) read_keys(0, queue);
        resolve_lone_escape(Clock::now(), queue);
        if (looks[1].revents != 0) {
            // An Esc typed just before is told from the start of a sequence first.
            finish_sequence(queue);
            return queue.size() == had;
        }
    }
    return false;
}

void TtyTerminal::hand_over(const Screen& screen)
{
    show(screen, true);
    std::string out;
    renderer_.release(out, false);
    if (keyboard_ && kind_ == TerminalKind::xterm) out += alt_restore;
    write_all(out);
    raw_.leave();
    signal_state.cursor_row = 0;  // the command's terminal now: a stop leaves it alone
}

void TtyTerminal::read_cursor_report(Screen& screen)
{
    // Without the keyboard the terminal is in its normal mode; the answer must not be echoed
    // or held back for a line end, so it gets raw mode for as long as the question lasts.
    RawMode for_the_answer(fd_);
    if (!keyboard_) for_the_answer.enter();
    // What came before the question is never its answer: keys typed while the command ran
    // (they stay typed ahead, in order), or a report the command's own output asked for.
    std::deque<Key> typed;
    std::optional<CursorReport> report;
    try {
        for (int reads = 0; reads < max_reads_before_query && read_keys(0, typed); ++reads) {}
        decoder_.resolve(typed);
        decoder_.expect_cursor_report();
        write_all(cursor_query);
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(cursor_report_wait_ms);
        // With the keyboard, what comes after the answer is read with the keys (and the status
        // answer swallowed there); without it, the terminal's normal mode would echo the status
        // answer, which is awaited too.
        const auto answered = [&] {
            return keyboard_ ? !decoder_.expects_cursor_report() : !decoder_.owes_answers();
        };
        while (!answered() && !gone_) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            read_keys(static_cast<int>(left), typed);
        }
    } catch (const EndNow&) {
        // A fatal signal: the command's output stays as unknown cells, the caller ends the run.
        // A terminal that hung up ends it from here, as everywhere.
        if (pending_fatal_signal == 0) throw;
    }
    report = decoder_.take_cursor_report();
    decoder_.stop_expecting_cursor_report();
    if (keyboard_) {
        held_.insert(held_.end(), typed.begin(), typed.end());
        looks_to_pass_ = 0;
    }
    if (!report) return;
    // A place on the terminal's screen, whatever the answer said.
    const int row = std::clamp(report->row, 1, rows_);
    const int column = std::clamp(report->column, 1, columns_);
    std::string out;
    if (row > Screen::rows) {
        // The command wrote below the picture: its last rows are scrolled up into it.
        out += "\x1b[0m\x1b[";
        append_number(out, rows_);
        out += 'H';
        out.append(static_cast<std::size_t>(row - Screen::rows), '\n');
    }
    write_all(out + outside_blanked(rows_, columns_));
    screen.place_cursor(std::min(row, Screen::rows), std::min(column, Screen::columns));
}

void TtyTerminal::take_back(Screen& screen)
{
    if (keyboard_) {
        raw_.enter();
        if (kind_ == TerminalKind::xterm) write_all(alt_sends_escape);
    }
    // The terminal may have been resized while the command had it; the bottom row is needed.
    if (signal_state.resized != 0) {
        signal_state.resized = 0;
        apply_size(fd_, renderer_, rows_, columns_);
    }
    read_cursor_report(screen);
    // What the command wrote is on the screen and nowhere else.
    screen.forget_cells();
    renderer_.invalidate();
}

std::unique_ptr<Display> open_display(bool keyboard_from_terminal)
{
    const int fd = open_terminal_device();
    if (fd < 0) return nullptr;
    const char* term = std::getenv("TERM");
    const TerminalKind kind = term != nullptr && std::strncmp(term, "linux", 5) == 0
                                  ? TerminalKind::linux_console
                                  : TerminalKind::xterm;
    // Set and not empty, by the common convention: no colours of the program's own.
    const char* no_colour = std::getenv("NO_COLOR");
    const Palette palette =
        no_colour != nullptr && *no_colour != '\0' ? Palette::terminal : Palette::pc;
    return std::make_unique<TtyTerminal>(fd, keyboard_from_terminal, kind, palette);
}

}  // namespace stratto
