/*
 * Holds one reply while it is typed: the caller feeds keys in, redraws from the text and position,
 * and collects the bells afterwards.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include "console/key.h"
#include "text.h"

namespace stratto {

// Interim editor: characters, Backspace, Enter, Esc and the break.
class LineEditor {
public:
    enum class Outcome : std::uint8_t { editing, accepted, broken };
    static constexpr std::size_t max_reply = 255;

    static bool is_character_key(Key key);
    Outcome press(Key key);
    Outcome type_group(std::string_view characters);
    [[nodiscard]] const Text& reply() const { return reply_; }
    [[nodiscard]] std::size_t position() const { return position_; }
    [[nodiscard]] bool insert_mode() const { return insert_; }
    // Reading the count clears it, so each refused group rings once.
    int take_bells()
    {
        const int bells = bells_;
        bells_ = 0;
        return bells;
    }

private:
    Text reply_;
    // Offset into reply_, from 0 to its size; at the size, typing appends.
    std::size_t position_ = 0;
    bool insert_ = false;
    int bells_ = 0;
};

}  // namespace stratto
