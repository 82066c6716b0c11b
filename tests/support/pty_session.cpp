// SPDX-License-Identifier: MIT
#include "support/pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace stratto::test {

namespace {

// What ends every frame the renderer sends.
constexpr std::string_view frame_end = "\x1b[?2026l";

// Bytes sent that wait unread on the program's side; nothing when that cannot be told.
std::optional<std::size_t> unread_bytes(int slave)
{
    int bytes = 0;
    if (ioctl(slave, FIONREAD, &bytes) != 0) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

// The system calls a program sleeps in while it waits for a key, by number.
bool is_wait_for_input(long number)
{
    // Newer Linux architectures such as arm64 have no plain poll or select call, so those two
    // numbers are tested for before use.
    switch (number) {
    case SYS_read:
    case SYS_ppoll:
    case SYS_pselect6:
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
        return true;
    default: return false;
    }
}

// The pty's modes are read before the fork: a child that is quick to set raw mode must not
// make its raw modes look like the terminal's first ones.
pid_t fork_on_pty(int& master, termios& initial_modes, int rows, int columns)
{
    // Given to openpty, the size is in place before the child exists, so its first look at the
    // terminal finds these rows and columns.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    tcgetattr(slave, &initial_modes);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        close(master);
        // Makes the slave the controlling terminal of a new session and the child's standard
        // input, output and error.
        if (login_tty(slave) != 0) _exit(125);
        return 0;
    }
    // The parent must not keep its copy: while one slave descriptor is open, reading the master
    // never reports the hang-up that pump turns into Pumped::closed.
    close(slave);
    return pid;
}

}  // namespace

PtySession::PtySession(int master, pid_t pid, const termios& initial_modes, int rows, int columns)
    : master_(master), pid_(pid), screen_(std::make_unique<VtermScreen>(rows, columns)),
      initial_modes_(initial_modes)
{}

std::unique_ptr<PtySession> PtySession::run(const std::function<int()>& child, int rows,
                                            int columns)
{
    int master = -1;
    termios modes{};
    const pid_t pid = fork_on_pty(master, modes, rows, columns);
    // _exit rather than exit, so that the child neither runs the exit handlers nor flushes the
    // stdio buffers it copied from the test process.
    if (pid == 0) _exit(child());
    return std::unique_ptr<PtySession>(new PtySession(master, pid, modes, rows, columns));
}

std::unique_ptr<PtySession> PtySession::run_program(const std::string& path,
                                                    const std::vector<std::string>& environment,
                                                    const std::string& directory, int rows,
                                                    int columns, rlim_t file_size_limit)
{
    int master = -1;
    termios modes{};
    const pid_t pid = fork_on_pty(master, modes, rows, columns);
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        // Soft and hard limit alike, so an unprivileged program cannot raise it again; it survives
        // the exec.
        const rlimit limit{file_size_limit, file_size_limit};
        if (file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COMSPEC");
        // putenv keeps the pointer instead of copying the text, which is enough here because the
        // exec follows at once. Coming after TERM and COMSPEC, an entry can override either.
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return std::unique_ptr<PtySession>(new PtySession(master, pid, modes, rows, columns));
}

PtySession::~PtySession()
{
    // Once the status is known the child has been reaped, and its number may belong to another
    // process, so only an unreaped child is killed and waited for.
    if (!status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(master_);
}

void PtySession::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

PtySession::Pumped PtySession::pump(int timeout_ms)
{
    // Nothing else sends held answers: a delayed one leaves at the first pump after its time has
    // come.
    while (!held_answers_.empty() && Clock::now() >= held_answers_.front().first) {
        send(held_answers_.front().second);
        held_answers_.pop_front();
    }
    pollfd look{master_, POLLIN, 0};
    if (poll(&look, 1, timeout_ms) <= 0) return Pumped::quiet;
    char bytes[4096];
    const ssize_t got = read(master_, bytes, sizeof bytes);
    if (got <= 0) return Pumped::closed;  // EIO: every slave descriptor is closed
    output_.append(bytes, static_cast<std::size_t>(got));
    screen_->feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    // What the emulator replies to queries in the bytes just fed. Text in before_answer_ goes
    // ahead of the reply, as if typed earlier, and answer_instead_ replaces it; both are cleared
    // on use, so they affect one batch of answers.
    const std::string answers = screen_->take_answers();
    if (!answers.empty()) {
        if (!before_answer_.empty()) {
            send(before_answer_);
            before_answer_.clear();
        }
        if (!answer_instead_.empty()) {
            send(answer_instead_);
            answer_instead_.clear();
        } else if (answer_delay_.count() > 0) {
            held_answers_.emplace_back(Clock::now() + answer_delay_, answers);
        } else {
            send(answers);
        }
    }
    return Pumped::data;
}

bool PtySession::wait_until(const std::function<bool(const VtermScreen&)>& done,
                            std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done(*screen_)) {
        if (Clock::now() >= deadline) return false;
        // After the hang-up no more output can come, so the screen as it stands decides.
        if (pump(10) == Pumped::closed) return done(*screen_);
    }
    return true;
}

bool PtySession::wait_for_frame(const std::function<bool(const VtermScreen&)>& done,
                                std::chrono::milliseconds timeout)
{
    // Without the frame-end test, a condition could hold on a half-painted screen.
    return wait_until(
        [&](const VtermScreen& vt) { return output_.ends_with(frame_end) && done(vt); }, timeout);
}

bool PtySession::wait_with_slave(const std::function<bool(int slave)>& done,
                                 std::chrono::milliseconds timeout)
{
    // Opened only for the look: a slave held open would hide the program's end from pump.
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    // The loop tries the condition before the deadline, so even a zero timeout gets one look.
    // Pumping between looks keeps the program from blocking on a full pty before it reaches the
    // awaited state.
    const auto deadline = Clock::now() + timeout;
    bool reached = false;
    while (!(reached = done(slave)) && Clock::now() < deadline && !ended()) pump(5);
    close(slave);
    return reached;
}

bool PtySession::wait_for_unread_input(std::size_t count, std::chrono::milliseconds timeout)
{
    return wait_with_slave([count](int slave) { return unread_bytes(slave) == count; }, timeout);
}

bool PtySession::wait_for_key_wait(std::chrono::milliseconds timeout)
{
    const std::string syscall_path = "/proc/" + std::to_string(pid_) + "/syscall";
    return wait_with_slave(
        [&](int slave) {
            // Unread bytes mean the program is about to wake, even if it still appears asleep. An
            // unknown count also fails this test.
            if (unread_bytes(slave) != 0) return false;
            std::ifstream file(syscall_path);
            long number = -1;
            // The file starts with the call's number while the process is blocked, but with the
            // word "running" otherwise; the extraction then fails and the look counts as not
            // waiting.
            return file >> number && is_wait_for_input(number);
        },
        timeout);
}

bool PtySession::ended()
{
    // A child can be reaped only once, so the status is kept and later calls answer from it.
    if (status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    ended_at_ = Clock::now();
    return true;
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!ended()) {
        if (Clock::now() >= deadline) return std::nullopt;
        pump(5);
    }
    // Output written just before the exit may still be in the pty; read on until it closes or
    // stays quiet for 20 ms.
    while (pump(20) == Pumped::data) {}
    // This is the raw waitpid status: an exit code of 3 arrives as 768 and needs WEXITSTATUS.
    return status_;
}

std::optional<int> PtySession::wait_exit_unread(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!ended()) {
        if (Clock::now() >= deadline) return std::nullopt;
        // Sleeps instead of pumping, so the output stays unread; a program that fills the pty
        // blocks and runs into the timeout.
        usleep(1000);
    }
    return status_;
}

void PtySession::resize(int rows, int columns)
{
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The emulator changes first, because the ioctl signals SIGWINCH to the program, whose redraw
    // must meet a screen of the new size.
    screen_->resize(rows, columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

termios PtySession::modes() const
{
    termios modes{};
    // On Linux the master reports the slave's modes, so no slave has to be opened.
    tcgetattr(master_, &modes);
    return modes;
}

void PtySession::set_modes(const termios& modes) const { tcsetattr(master_, TCSANOW, &modes); }

bool same_modes(const termios& a, const termios& b)
{
    // Compared field by field, since padding bytes in the struct could differ between equal modes.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace stratto::test
