// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <limits>
#include <memory>

#include "console/screen.h"
#include "rules/key.h"

namespace stratto {

// What the console asks of a display and keyboard: the model's changes drawn, the keys that
// have arrived, and the hand-over to a command. The real one is a terminal (terminal/).
class Display {
public:
    virtual ~Display() = default;

    // The screen model has changed; the terminal draws it when a frame is due, or at once
    // when `complete` (the program is about to wait, pause, run a command or end).
    virtual void show(const Screen& screen, bool complete) = 0;
    // Appends the keys that have arrived, decoded and in order; never blocks, and costs next
    // to nothing when nothing has arrived.
    virtual void collect_keys(std::deque<Key>& queue) = 0;
    // The descriptor its keys arrive on, for a wait to watch; -1 for none.
    [[nodiscard]] virtual int key_descriptor() const { return -1; }
    // Appends the keys that have arrived, read at once: a wait saw bytes arrive.
    virtual void take_arrived_keys(std::deque<Key>& queue) { collect_keys(queue); }
    // Blocks until at least one key is in the queue; false at once where no key can come here.
    virtual bool wait_for_keys(std::deque<Key>& queue) = 0;
    // Blocks until at least one key is in the queue or `source` has something to read; true
    // for the source, when no key came.
    virtual bool wait_for_key_or_source(int source, std::deque<Key>& queue) = 0;
    // The terminal goes to a command run from the dialogue and comes back; `take_back` puts
    // the screen's cursor where the command left the terminal's.
    virtual void hand_over(const Screen& screen) = 0;
    virtual void take_back(Screen& screen) = 0;

    // `show` (not complete) and `collect_keys` for the conversion's every line, where most
    // calls find neither a frame due nor a look for keys: those cost a count, no call.
    void show_if_due(const Screen& screen)
    {
        if (--shows_to_pass_ < 0) show(screen, false);
    }
    void collect_keys_if_due(std::deque<Key>& queue)
    {
        if (--looks_to_pass_ < 0) collect_keys(queue);
    }

protected:
    // How many of those calls may pass before the next one that could draw or find a key;
    // the terminal sets them whenever it is called.
    int shows_to_pass_ = 0;
    int looks_to_pass_ = 0;
};

// No display and no keyboard: the screen is a model nobody sees, and no key comes.
class NullDisplay final : public Display {
public:
    // Nothing is ever due: the conversion's lines call nothing here.
    NullDisplay() { never_due(); }
    void show(const Screen&, bool) override { never_due(); }
    void collect_keys(std::deque<Key>&) override { never_due(); }
    bool wait_for_keys(std::deque<Key>&) override { return false; }
    bool wait_for_key_or_source(int, std::deque<Key>&) override { return true; }
    void hand_over(const Screen&) override {}
    void take_back(Screen&) override {}

private:
    void never_due()
    {
        shows_to_pass_ = std::numeric_limits<int>::max();
        looks_to_pass_ = std::numeric_limits<int>::max();
    }
};

// The display on the controlling terminal, else on the terminal standard output or input is,
// or nullptr when there is none (the screen is then only the model in memory). Defined by the
// real terminal's library, which only `app` links.
std::unique_ptr<Display> open_display(bool keyboard_from_terminal);

}  // namespace stratto
