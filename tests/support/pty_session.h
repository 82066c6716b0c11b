// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

#include "support/vterm_screen.h"

namespace stratto::test {

// A process on its own pseudo-terminal, watched through a terminal emulator that answers it
// as a real terminal would (the cursor report). The child gets a new session with the pty
// as its controlling terminal, in the modes of a freshly opened terminal.
class PtySession {
public:
    using Clock = std::chrono::steady_clock;

    // Runs `child` in a forked process; its return value is the exit status.
    static std::unique_ptr<PtySession> run(const std::function<int()>& child, int rows = 25,
                                           int columns = 80);
    // Runs a program with the given extra environment entries, in `directory`; no file it
    // writes grows past `file_size_limit` bytes.
    static std::unique_ptr<PtySession> run_program(const std::string& path,
                                                   const std::vector<std::string>& environment,
                                                   const std::string& directory, int rows = 25,
                                                   int columns = 80,
                                                   rlim_t file_size_limit = RLIM_INFINITY);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(std::string_view bytes);
    // Sent to the program just before the emulator's next answer, as if typed meanwhile.
    void type_before_next_answer(std::string bytes) { before_answer_ = std::move(bytes); }
    // Every answer of the emulator from now on sent only `delay` after it was asked for, as over
    // a slow link.
    void delay_answers(std::chrono::milliseconds delay) { answer_delay_ = delay; }
    [[nodiscard]] bool answers_held() const { return !held_answers_.empty(); }
    // The emulator's next answer replaced by `bytes`, as an odd terminal would answer.
    void answer_next_with(std::string bytes) { answer_instead_ = std::move(bytes); }
    // Reads the program's output until `done` holds; false when `timeout` passes first.
    bool wait_until(const std::function<bool(const VtermScreen&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // As wait_until, but only where a whole frame has arrived, so the picture is complete.
    bool wait_for_frame(const std::function<bool(const VtermScreen&)>& done,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Reads output until exactly `count` of the bytes sent wait unread on the program's side
    // of the terminal: 0 once the program has taken all it was sent, 1 once a byte sent to a
    // program busy elsewhere is there for its next look.
    bool
    wait_for_unread_input(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Reads output until the program sleeps in a read or poll with nothing sent left unread:
    // it waits for a key. False when it ends, or does not come to wait, first.
    bool wait_for_key_wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // The wait status once the process has ended; nothing when it is still running at `timeout`.
    std::optional<int>
    wait_exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // When the end was seen (within a few milliseconds of it), once wait_exit has seen it.
    [[nodiscard]] Clock::time_point ended_at() const { return ended_at_; }
    // As wait_exit, but reads none of the output meanwhile: a terminal that has stopped reading.
    std::optional<int>
    wait_exit_unread(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    void resize(int rows, int columns);

    [[nodiscard]] termios modes() const;
    // The terminal's modes set from outside, as a shell sets its own.
    void set_modes(const termios& modes) const;
    [[nodiscard]] const termios& initial_modes() const { return initial_modes_; }
    [[nodiscard]] VtermScreen& screen() { return *screen_; }
    [[nodiscard]] const std::string& output() const { return output_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    PtySession(int master, pid_t pid, const termios& initial_modes, int rows, int columns);
    enum class Pumped { data, quiet, closed };
    // One read of the output, if any arrives within `timeout_ms`.
    Pumped pump(int timeout_ms);
    // Reads output until `done` holds, with the program's side of the terminal open for it.
    bool wait_with_slave(const std::function<bool(int slave)>& done,
                         std::chrono::milliseconds timeout);
    bool ended();

    int master_;
    pid_t pid_;
    std::optional<int> status_;
    Clock::time_point ended_at_{};
    std::unique_ptr<VtermScreen> screen_;
    std::string output_;
    std::string before_answer_;
    std::chrono::milliseconds answer_delay_{0};
    std::deque<std::pair<Clock::time_point, std::string>> held_answers_;
    std::string answer_instead_;
    termios initial_modes_{};
};

bool same_modes(const termios& a, const termios& b);

}  // namespace stratto::test
