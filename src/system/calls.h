// SPDX-License-Identifier: MIT
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

#include "system/signals.h"

namespace stratto {

// ---- Calls that block or that a signal cuts short ---------------------------------------------
// Every such call of the program goes through one of these, so one rule holds for all: after
// every return (EINTR, EAGAIN, a partial count) a pending fatal signal is looked at first; what
// would block waits in poll together with the wake pipe; and once a fatal signal is pending
// nothing waits any more, so the process ends by it promptly whatever it was doing.

// Waits in poll for `looks` and the wake pipe, at most `timeout_ms` (-1: without end). Throws
// EndNow for a fatal signal, pending before the wait or arriving during it. How many of `looks`
// are ready: 0 when the time ran out or another signal cut the wait short (its flag says which).
int wait_for(std::span<pollfd> looks, int timeout_ms);

// Waits until `fd` has bytes (or its end) to give, however long: a source or a pipe that may
// keep its bytes for ever. Only a fatal signal ends it sooner (EndNow).
void wait_readable(int fd);

// Reads up to `size` bytes of `fd` once it has bytes (or its end) to give, as wait_readable
// waits: what read returns. A descriptor that never blocks, emptied by another reader between
// the wait and the read, is waited for again.
ssize_t read_when_ready(int fd, void* bytes, std::size_t size);

// How a whole write ended.
struct WriteOutcome {
    int error = 0;            // the errno of the write that failed; -1 for one that wrote nothing
    bool signalled = false;   // a fatal signal left bytes that could not go without blocking
    std::size_t written = 0;  // how many of the bytes went, whole or not
    [[nodiscard]] bool whole() const { return error == 0 && !signalled; }
};

// Writes all of `bytes` to `fd`. A descriptor that cannot take more yet (EAGAIN) is waited for.
// Once a watched key has asked the run to end, it writes as after a fatal signal (`signalled`,
// and EndNow then carries no signal), except on the keyboard's own terminal, which is waited for.
WriteOutcome write_whole(int fd, const char* bytes, std::size_t count);

// Writes what of `bytes` `fd` takes before `deadline`, waiting in poll for room meanwhile but
// never past it, whatever signal is pending: the last bytes of a run that a fatal signal ends,
// for a terminal that may read again in time. How many went.
std::size_t write_before(int fd, std::string_view bytes,
                         std::chrono::steady_clock::time_point deadline);

// Gives a descriptor of the same pipe or FIFO as `fd` whose writes never block: a description of
// its own, so that nobody who shares `fd` sees a change. `fd` itself for anything else, or when
// none can be had. A write that must wait then waits in poll, where keys and signals are seen.
int nonblocking_writer(int fd);

// ---- The keyboard of a conversion -----------------------------------------------------------
// While a conversion runs on a terminal, a write that waits for a reader (a FIFO or a pipe that
// is not read) must not make the keyboard deaf: the wait of every write watches it too, and
// hands what arrives to the watch, which keeps the keys and says whether one asks to leave.
class KeyWatch {
public:
    // The descriptor the keys arrive on.
    [[nodiscard]] virtual int keyboard() const = 0;
    // Called when the keyboard has bytes: takes them; true for a key that ends the run.
    virtual bool keys_arrived() = 0;

protected:
    ~KeyWatch() = default;
};

// From now on the waits of writes watch `watch` (nullptr: none).
void watch_keys(KeyWatch* watch);

// A pause of `milliseconds` that a fatal signal cuts short (EndNow), where a sleep would go on.
void pause_for(int milliseconds);

// Waits for child `pid` to end or stop (waitpid with WUNTRACED) and gives its pid, with its
// `status`; -1 when there is no such child. Once a fatal signal is pending (before the wait or
// arriving during it) the wait lasts only until `until`, then gives 0: the caller passes the
// signal on to the child, and ends for good a child that outlives it.
pid_t wait_for_child(pid_t pid, int& status, std::chrono::steady_clock::time_point until);

// Closes `fd` once; 0, or the errno of a close that failed. A close that a signal cuts short
// (EINTR) has closed the descriptor all the same on Linux: it is never closed again, since by
// then the number may be another file's.
int close_once(int fd);

// Opens /dev/null on each standard stream that is closed: the next file the program opened (the
// terminal, the source) would otherwise take its number, and be read or written as that stream.
void open_closed_standard_streams();

// `call()` (a read, an open) again for as long as a signal that is not fatal cuts it short.
template <class Call>
auto retry_interrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
        end_if_fatal_signal();
    }
}

}  // namespace stratto
