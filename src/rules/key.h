// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace stratto {

// A PC key: a character key (code 1..255) or an extended key known by its BIOS scan code.
struct Key {
    bool extended = false;
    std::uint8_t code = 0;

    friend constexpr bool operator==(Key, Key) = default;
};

constexpr Key character_key(std::uint8_t code) { return Key{false, code}; }
constexpr Key extended_key(std::uint8_t scan) { return Key{true, scan}; }

// What the key poll hands on: nothing, one character, or 0 and a scan code. A value, so that
// a poll after every converted line builds no text.
struct PolledKey {
    std::array<char, 2> bytes{};
    std::uint8_t size = 0;

    friend bool operator==(const PolledKey& key, std::string_view text)
    {
        return text.size() == key.size && (key.size < 1 || text[0] == key.bytes[0]) &&
               (key.size < 2 || text[1] == key.bytes[1]);
    }
};

namespace scan {
// The key poll drops some keys (those marked "dropped", every code from 141 up, and Alt with
// [ ] ; ' ` , . /). The terminal's decoder makes them all the same, so that none of them is read
// as another key.
inline constexpr std::uint8_t alt_escape = 1;  // dropped
inline constexpr std::uint8_t ctrl_2 = 3;
inline constexpr std::uint8_t alt_backspace = 14;  // dropped
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t alt_q = 16;          // Alt+Q..Alt+P: 16..25
inline constexpr std::uint8_t alt_enter = 28;      // dropped
inline constexpr std::uint8_t alt_a = 30;          // Alt+A..Alt+L: 30..38
inline constexpr std::uint8_t alt_backslash = 43;  // dropped
inline constexpr std::uint8_t alt_z = 44;          // Alt+Z..Alt+M: 44..50
inline constexpr std::uint8_t f1 = 59;             // F1..F10: 59..68
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t shift_f1 = 84;  // ..93
inline constexpr std::uint8_t ctrl_f1 = 94;   // ..103
inline constexpr std::uint8_t alt_f1 = 104;   // ..113
inline constexpr std::uint8_t ctrl_print_screen = 114;
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
inline constexpr std::uint8_t ctrl_page_down = 118;
inline constexpr std::uint8_t ctrl_home = 119;
inline constexpr std::uint8_t alt_1 = 120;  // Alt+1..Alt+9, Alt+0, Alt+minus, Alt+equals: 120..131
inline constexpr std::uint8_t ctrl_page_up = 132;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t shift_f11 = 135;
inline constexpr std::uint8_t shift_f12 = 136;
inline constexpr std::uint8_t ctrl_f11 = 137;
inline constexpr std::uint8_t ctrl_f12 = 138;
inline constexpr std::uint8_t alt_f11 = 139;
inline constexpr std::uint8_t alt_f12 = 140;
// Dropped, all of them.
inline constexpr std::uint8_t ctrl_up = 141;
inline constexpr std::uint8_t ctrl_down = 145;
inline constexpr std::uint8_t ctrl_insert = 146;
inline constexpr std::uint8_t ctrl_del = 147;
inline constexpr std::uint8_t ctrl_tab = 148;
inline constexpr std::uint8_t alt_home = 151;
inline constexpr std::uint8_t alt_up = 152;
inline constexpr std::uint8_t alt_page_up = 153;
inline constexpr std::uint8_t alt_left = 155;
inline constexpr std::uint8_t alt_right = 157;
inline constexpr std::uint8_t alt_end = 159;
inline constexpr std::uint8_t alt_down = 160;
inline constexpr std::uint8_t alt_page_down = 161;
inline constexpr std::uint8_t alt_insert = 162;
inline constexpr std::uint8_t alt_del = 163;
inline constexpr std::uint8_t alt_keypad_enter = 166;
}  // namespace scan

}  // namespace stratto
