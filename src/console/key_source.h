// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <deque>
#include <limits>

#include "console/display.h"
#include "console/standard_streams.h"
#include "rules/key.h"
#include "system/calls.h"

namespace stratto {

// Where the keys of a conversion's key steps come from: the terminal or redirected input.
class KeySource {
public:
    static constexpr std::size_t no_stop_ahead = std::numeric_limits<std::size_t>::max();

    virtual ~KeySource() = default;
    // The key of one line's key step, if one is there now; a key poll never waits.
    [[nodiscard]] virtual PolledKey poll() = 0;
    // How many of the next key steps take a key that is neither Esc nor `1`, as far as that is
    // known without waiting: `no_stop_ahead` when no key that could stop the run can come
    // before the next look.
    [[nodiscard]] virtual std::size_t keys_before_stop() = 0;
    // The keys of the next `count` key steps, all of them counted by `keys_before_stop`.
    virtual void skip(std::size_t count) = 0;
    // Waits until `handle` (a source with nothing to give yet) can be read. True, at once, when
    // Esc is typed meanwhile, which is taken; other keys wait for their key steps, in order.
    [[nodiscard]] virtual bool wait_for_source(int handle) = 0;
    // Whether the keys have run out: a poll found none left, and none can come.
    [[nodiscard]] virtual bool ended() const = 0;
    // The look between two read-ahead blocks, whatever they give (a source with no line has no
    // key step): true when Esc has been typed, which is taken; other keys wait for their key
    // steps, in order.
    [[nodiscard]] virtual bool leave_typed() { return false; }
};

// No keys at all: nothing stops the run.
class NoKeys final : public KeySource {
public:
    PolledKey poll() override { return {}; }
    std::size_t keys_before_stop() override { return no_stop_ahead; }
    void skip(std::size_t) override {}
    bool wait_for_source(int) override { return false; }
    bool ended() const override { return false; }
};

// The terminal's keys, decoded by the display into the console's type-ahead, which the reply
// input shares. A run of lines looks at the keyboard as a key poll does. From the first look
// between blocks on, a write that waits watches the keyboard too, and Esc there ends the run.
class TerminalKeys final : public KeySource, private KeyWatch {
public:
    TerminalKeys(Display& display, std::deque<Key>& type_ahead)
        : display_(display), type_ahead_(type_ahead)
    {}
    ~TerminalKeys() override;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;
    PolledKey poll() override;
    std::size_t keys_before_stop() override;
    // Only keys not yet seen could be skipped, and those wait for the next look.
    void skip(std::size_t) override {}
    bool wait_for_source(int handle) override;
    bool ended() const override { return false; }
    bool leave_typed() override;

private:
    // Esc among the keys queued from `from` on, taken when it is there.
    bool take_leave_key(std::size_t from);
    [[nodiscard]] int keyboard() const override { return display_.key_descriptor(); }
    bool keys_arrived() override;

    Display& display_;
    std::deque<Key>& type_ahead_;
    bool watching_ = false;
};

// Redirected standard input: each byte is one key step's key.
class RedirectedKeys final : public KeySource {
public:
    explicit RedirectedKeys(StandardInput& input) : input_(input) {}
    PolledKey poll() override;
    std::size_t keys_before_stop() override;
    void skip(std::size_t count) override { input_.skip(count); }
    // Redirected keys are read one at a time at the key steps, never while the source waits.
    bool wait_for_source(int) override { return false; }
    bool ended() const override { return input_.ended(); }

private:
    StandardInput& input_;
};

}  // namespace stratto
