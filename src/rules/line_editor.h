// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/key.h"
#include "text/text.h"

namespace stratto {

// The editing of one typed reply: a buffer, an edit position and the insert-mode flag, changed
// key by key. It draws nothing and sounds nothing; the console shows the result after every key
// or group and sounds the bells it takes.
class LineEditor {
public:
    enum class Outcome : std::uint8_t { editing, accepted, broken };

    static constexpr std::size_t max_reply = 255;
    // The console gathers waiting character keys into groups of at most this many.
    static constexpr std::size_t max_group = 16;

    LineEditor();

    // Whether the key types its own character: such keys waiting in a row are taken as one
    // group (see type_group).
    static bool is_character_key(Key key);

    // Any key; a character key is a group of one.
    Outcome press(Key key);
    // Character keys taken together (every byte must be one that is_character_key accepts):
    // put in whole, or refused whole with one bell when the reply would pass max_reply.
    Outcome type_group(std::string_view characters);

    const Text& reply() const { return reply_; }
    std::size_t position() const { return position_; }
    bool insert_mode() const { return insert_mode_; }

    // The bells sounded since the last call.
    int take_bells();

private:
    void backspace();
    void delete_at_position();
    void word_left();
    void word_right();
    void type_tab();

    Text reply_;
    std::size_t position_ = 0;
    bool insert_mode_ = false;
    int bells_ = 0;
};

}  // namespace stratto
