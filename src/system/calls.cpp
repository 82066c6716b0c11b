// SPDX-License-Identifier: MIT
#include "system/calls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

namespace stratto {

namespace {

#ifdef STRATTO_TEST_SEAMS
// Whether writing `count` bytes to `fd` now would wait: a pipe without the room, or anything
// else that poll finds full.
bool write_would_wait(int fd, std::size_t count)
{
    struct stat file {};
    int queued = 0;
    if (::fstat(fd, &file) == 0 && S_ISFIFO(file.st_mode) && ::ioctl(fd, FIONREAD, &queued) == 0) {
        const int size = ::fcntl(fd, F_GETPIPE_SZ);
        return size >= 0 && count > static_cast<std::size_t>(size - queued);
    }
    pollfd room{fd, POLLOUT, 0};
    return ::poll(&room, 1, 0) != 1;
}

bool regular_file(int fd)
{
    struct stat file {};
    return ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
}

// The test build's seam: the program sends itself SIGTERM at the place that
// STRATTO_SIGNAL_BEFORE names, once, after the last look at a pending signal and just before
// the call that blocks; for "write" only when the write of `count` bytes to `fd` would wait,
// for "file_write" before the first write to a regular file.
// The tests hold that no such instant is missed.
void signal_just_before(std::string_view place, int fd = -1, std::size_t count = 0)
{
    static const char* asked = std::getenv("STRATTO_SIGNAL_BEFORE");
    if (asked == nullptr || place != asked) return;
    if (place == "file_write" ? !regular_file(fd) : fd >= 0 && !write_would_wait(fd, count)) return;
    asked = nullptr;
    ::raise(SIGTERM);
}
#else
void signal_just_before(std::string_view /*place*/, int /*fd*/ = -1, std::size_t /*count*/ = 0) {}
#endif

// What `fd` takes at once. A descriptor the program opened itself is non-blocking already; on
// any other a write would wait for room, so only what poll promises goes: a pipe or a FIFO that
// shows POLLOUT takes PIPE_BUF bytes without waiting, a file always takes everything.
std::size_t write_without_blocking(int fd, const char* bytes, std::size_t count)
{
    std::size_t went = 0;
    while (count > 0) {
        pollfd look{fd, POLLOUT, 0};
        if (::poll(&look, 1, 0) != 1 || (look.revents & POLLOUT) == 0) return went;
        const ssize_t written = ::write(fd, bytes, std::min<std::size_t>(count, PIPE_BUF));
        if (written < 0 && errno == EINTR) continue;  // the timer of a pending signal
        if (written <= 0) return went;
        bytes += written;
        count -= static_cast<std::size_t>(written);
        went += static_cast<std::size_t>(written);
    }
    return went;
}

// poll over `looks` and the wake pipe, which rides along in one slot more than the caller's and
// is emptied when it woke the wait: the flags keep what it was for.
int poll_with_wake_pipe(std::span<pollfd> looks, int timeout_ms)
{
    constexpr std::size_t most_looks = 7;
    pollfd all[most_looks + 1];
    const std::size_t count = std::min(looks.size(), most_looks);
    std::copy_n(looks.begin(), count, all);
    all[count] = {wake_pipe_reader(), POLLIN, 0};
    const int ready = ::poll(all, count + 1, timeout_ms);
    if (ready > 0 && all[count].revents != 0) drain_wake_pipe();
    int of_the_callers = 0;
    for (std::size_t i = 0; i < count; ++i) {
        looks[i].revents = ready > 0 ? all[i].revents : short{0};
        if (looks[i].revents != 0) ++of_the_callers;
    }
    return of_the_callers;
}

KeyWatch* key_watch = nullptr;
bool left_by_key = false;  // a watched key asked to end the run: no write waits any more

// Whether a write to `fd` has stopped waiting: after a fatal signal, or once a watched key asked
// to end the run, except on the keyboard's own terminal, whose frames are never cut for a key.
bool writes_cut(int fd)
{
    return pending_fatal_signal != 0 ||
           (left_by_key && (key_watch == nullptr || key_watch->keyboard() != fd));
}

// The wait of a write that `fd` cannot take yet, with the wake pipe and the keyboard of a
// conversion (not while the write is the keyboard terminal's own).
void wait_for_room(int fd)
{
    pollfd looks[2] = {{fd, POLLOUT, 0}, {-1, POLLIN, 0}};
    const bool watched = key_watch != nullptr && key_watch->keyboard() != fd;
    if (watched) looks[1].fd = key_watch->keyboard();
    poll_with_wake_pipe({looks, watched ? 2U : 1U}, -1);  // the write looks at a signal next
    if (watched && looks[1].revents != 0 && key_watch->keys_arrived()) left_by_key = true;
}

}  // namespace

void watch_keys(KeyWatch* watch) { key_watch = watch; }

int nonblocking_writer(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return fd;
    // Opening the descriptor's /proc entry opens the pipe anew, with flags of its own.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = retry_interrupted(
        [&] { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    return own >= 0 ? own : fd;
}

int wait_for(std::span<pollfd> looks, int timeout_ms)
{
    end_if_fatal_signal();
    const int ready = poll_with_wake_pipe(looks, timeout_ms);
    end_if_fatal_signal();
    return ready;
}

void wait_readable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    while (wait_for({&ready, 1}, -1) == 0) {}
}

ssize_t read_when_ready(int fd, void* bytes, std::size_t size)
{
    for (;;) {
        wait_readable(fd);
        const ssize_t got = retry_interrupted([&] { return ::read(fd, bytes, size); });
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    }
}

void pause_for(int milliseconds)
{
    end_if_fatal_signal();
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) end_if_fatal_signal();
}

WriteOutcome write_whole(int fd, const char* bytes, std::size_t count)
{
    std::size_t went = 0;
    signal_just_before("file_write", fd);
    while (count > 0) {
        // Looked at before every write: a signal that cut the last one short (EINTR, or a
        // partial count that moved data already) must not be followed by a write that waits.
        if (writes_cut(fd)) {
            const std::size_t more = write_without_blocking(fd, bytes, count);
            // Bytes that all went are no reason to stop here: the caller keeps what follows
            // them, and its next look at a signal ends the run.
            return {0, more < count, went + more};
        }
        signal_just_before("write", fd, count);
        const ssize_t written = ::write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            went += static_cast<std::size_t>(written);
        } else if (written == 0) {
            return {-1, false, went};
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_for_room(fd);
        } else if (errno != EINTR) {
            return {errno, false, went};
        }
    }
    return {0, false, went};
}

std::size_t write_before(int fd, std::string_view bytes,
                         std::chrono::steady_clock::time_point deadline)
{
    std::size_t went = 0;
    while (went < bytes.size()) {
        // A descriptor that blocks is cut short by the timer of the pending signal.
        const ssize_t written = ::write(fd, bytes.data() + went, bytes.size() - went);
        if (written > 0) {
            went += static_cast<std::size_t>(written);
        } else if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (went == bytes.size() || left.count() <= 0) break;
        pollfd room{fd, POLLOUT, 0};
        if (written <= 0) ::poll(&room, 1, static_cast<int>(left.count()));
    }
    return went;
}

pid_t wait_for_child(pid_t pid, int& status, std::chrono::steady_clock::time_point until)
{
    for (;;) {
        // The timer of a pending signal cuts the wait short often enough to look at the time.
        if (pending_fatal_signal != 0 && std::chrono::steady_clock::now() >= until) return 0;
        signal_just_before("child_wait");
        const pid_t got = ::waitpid(pid, &status, WUNTRACED);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int close_once(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

void open_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = retry_interrupted([] { return ::open("/dev/null", O_RDWR); });
        if (opened >= 0 && opened != fd) {
            retry_interrupted([&] { return ::dup2(opened, fd); });
            close_once(opened);
        }
    }
}

}  // namespace stratto
