// SPDX-License-Identifier: MIT
#include "program/dialogue.h"

#include <gtest/gtest.h>

#include <deque>
#include <new>
#include <string>

#include "console/console.h"
#include "console/display.h"
#include "failures/process_end.h"
#include "files/channels.h"
#include "support/screen_text.h"

namespace stratto::test {
namespace {

// A terminal whose first frame finds no memory; every later frame is drawn, and a key is always
// there when one is awaited.
class OutOfMemoryAtFirstFrame final : public Display {
public:
    void show(const Screen&, bool) override
    {
        if (frames_++ == 0) throw std::bad_alloc();
    }
    void collect_keys(std::deque<Key>&) override {}
    bool wait_for_keys(std::deque<Key>& queue) override
    {
        queue.push_back(character_key('k'));
        return true;
    }
    bool wait_for_key_or_source(int, std::deque<Key>& queue) override
    {
        queue.push_back(character_key('k'));
        return false;
    }
    void hand_over(const Screen&) override {}
    void take_back(Screen&) override {}

private:
    int frames_ = 0;
};

// Before the trap is armed nothing takes a failure: the report shows where the set-up was.
TEST(Dialogue, AFailureOfTheSetUpIsReportedWithItsPlace)
{
    OutOfMemoryAtFirstFrame terminal;
    Console console(ConsoleStreams{true, true}, &terminal);
    ChannelTable channels;
    EXPECT_THROW(Dialogue(console, channels).run(), ProcessEnd);
    // The report wraps at the right edge: the rows joined give it whole.
    std::string shown;
    for (int row = 1; row <= Screen::rows; ++row) {
        const std::string text = row_text(console.screen(), row);
        shown += text.size() == Screen::columns ? text : text + "\n";
    }
    EXPECT_NE(shown.find("Memoria esaurita nel riga Manca il numero di riga in modulo STRATTO  "
                         "all'indirizzo 1000:0010\n"),
              std::string::npos)
        << shown;
}

}  // namespace
}  // namespace stratto::test
