// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <termios.h>

#include "console/display.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"

namespace stratto {

// The terminal's modes while the program reads keys from it: raw mode made from the modes it
// was found in, and those put back when it goes.
class RawMode {
public:
    explicit RawMode(int fd);
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    void enter();
    void leave();

private:
    int fd_;
    bool active_ = false;
};

// The controlling terminal as the program's screen and, unless standard input is redirected,
// its keyboard.
class TtyTerminal final : public Display {
public:
    TtyTerminal(int fd, bool keyboard_from_terminal, TerminalKind kind,
                Palette palette = Palette::pc);
    ~TtyTerminal() override;
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    void show(const Screen& screen, bool complete) override;
    void collect_keys(std::deque<Key>& queue) override;
    [[nodiscard]] int key_descriptor() const override { return keyboard_ ? fd_ : -1; }
    void take_arrived_keys(std::deque<Key>& queue) override;
    bool wait_for_keys(std::deque<Key>& queue) override;
    bool wait_for_key_or_source(int source, std::deque<Key>& queue) override;
    void hand_over(const Screen& screen) override;
    void take_back(Screen& screen) override;

private:
    using Clock = std::chrono::steady_clock;
    // Frames and key looks are paced only to the millisecond: the coarse clock costs a fifth
    // of the precise one (the kernel's last tick, no counter read).
    struct PacingClock {
        using duration = std::chrono::nanoseconds;
        using rep = duration::rep;
        using period = duration::period;
        using time_point = std::chrono::time_point<PacingClock>;
        static constexpr bool is_steady = true;
        static time_point now() noexcept;
    };

    // The pacing clock, read only every so many calls of show_if_due and collect_keys_if_due:
    // at the speed of a conversion a read per line costs as much as the line.
    PacingClock::time_point paced_now();
    void draw(const Screen& screen);
    void write_all(std::string_view bytes);
    // Once a fatal signal has come: what the terminal has not taken yet waits in unsent_, and
    // goes out as far as it takes it before `deadline`.
    void send_unsent(Clock::time_point deadline);
    // The end of the goodbye: the terminal that has not taken everything in time gets the end of
    // the sequence it stands in and the reset instead of the rest.
    void say_goodbye();
    // Reads what has arrived within `timeout_ms`; false when the wait was cut by a signal.
    bool read_keys(int timeout_ms, std::deque<Key>& queue);
    void take_held(std::deque<Key>& queue);
    void resolve_lone_escape(Clock::time_point now, std::deque<Key>& queue);
    // How long a wait for keys may block: for ever, or the rest of the short wait.
    [[nodiscard]] int key_wait_ms() const;
    // Waits, at most the rest of the short wait, for the bytes an unfinished sequence lacks.
    void finish_sequence(std::deque<Key>& queue);
    void read_cursor_report(Screen& screen);

    int fd_;
    bool keyboard_;
    TerminalKind kind_;
    RawMode raw_;
    Renderer renderer_;
    int rows_ = Screen::rows;  // the terminal's size
    int columns_ = Screen::columns;
    KeyDecoder decoder_;
    std::string frame_;
    std::deque<Key> held_;                 // keys that arrived while the cursor report was awaited
    const Screen* last_screen_ = nullptr;  // repainted when the terminal is resized during a wait
    bool drawn_ = false;
    bool gone_ = false;  // the terminal hung up: nothing more is written to it
    // The goodbye after a fatal signal, with its two deadlines, for the rest and for the reset.
    bool saying_goodbye_ = false;
    Clock::time_point rest_by_{};
    Clock::time_point reset_by_{};
    std::string unsent_;
    std::size_t in_sequence_ = 0;  // the bytes of unsent_ that end the sequence the terminal is in
    PacingClock::time_point read_at_{};  // what paced_now last read
    int calls_per_read_ = 1;
    PacingClock::time_point next_frame_{};
    PacingClock::time_point next_look_{};
    Clock::time_point pending_since_{};
};

}  // namespace stratto
