// SPDX-License-Identifier: MIT
#include "rules/line_editor.h"

#include <array>
#include <span>
#include <utility>

namespace stratto {

namespace {

// Turns each key into an edit of the reply through two 256-entry rule tables, one for character
// codes and one for extended codes, both built at compile time from the range lists. A key press
// looks up its rule, settles insert mode first and then carries out the action. Typed characters,
// tabs and the blank added by moving right at the end go through one function that enforces the
// length limit. The edits keep the position between 0 and the reply's length, which the erasing
// and replacing calls depend on.
enum class Action : std::uint8_t {
    nothing,
    type,  // the key's own character, as a group of one
    backspace,
    accept,
    break_reply,
    bell,
    delete_at_position,
    left,
    right,
    home,
    end,
    word_left,
    word_right,
    erase_to_end,
    erase_all,
    tab,
};

// What a key does to insert mode, before its action.
enum class InsertEffect : std::uint8_t { kept, off, toggled };

// The defaults are what a code gets when no range covers it: no action and insert mode untouched.
struct KeyRule {
    Action action = Action::nothing;
    InsertEffect insert = InsertEffect::kept;
};

// Both ends are inclusive, so a single key has first equal to last.
struct KeyRange {
    std::uint8_t first;
    std::uint8_t last;
    KeyRule rule;
};

using enum Action;
constexpr InsertEffect kept = InsertEffect::kept;
constexpr InsertEffect off = InsertEffect::off;
constexpr InsertEffect toggled = InsertEffect::toggled;

// Codes missing here (0 and 253) are ignored.
constexpr KeyRange character_ranges[] = {
    {1, 1, {type, kept}},       {2, 2, {word_left, off}},      // Ctrl+B
    {3, 3, {break_reply, off}},                                // Ctrl+C, Ctrl+Break
    {4, 4, {type, kept}},       {5, 5, {erase_to_end, off}},   // Ctrl+E
    {6, 6, {word_right, off}},                                 // Ctrl+F
    {7, 7, {bell, kept}},                                      // Ctrl+G
    {8, 8, {backspace, kept}},                                 // Backspace, Ctrl+H
    {9, 9, {tab, kept}},                                       // Tab, Ctrl+I
    {10, 10, {nothing, off}},                                  // Ctrl+J, Ctrl+Enter
    {11, 11, {home, off}},                                     // Ctrl+K
    {12, 12, {bell, kept}},                                    // Ctrl+L
    {13, 13, {accept, off}},                                   // Enter, Ctrl+M
    {14, 14, {end, off}},                                      // Ctrl+N
    {15, 17, {type, kept}},     {18, 18, {nothing, toggled}},  // Ctrl+R
    {19, 19, {type, kept}},     {20, 20, {nothing, kept}},     // Ctrl+T
    {21, 21, {erase_all, off}},                                // Ctrl+U
    {22, 26, {type, kept}},     {27, 27, {erase_all, off}},    // Esc
    {28, 28, {right, off}},                                    // Ctrl+Backslash
    {29, 29, {left, off}},                                     // Ctrl+]
    {30, 31, {bell, kept}},     {32, 252, {type, kept}},      {254, 255, {type, kept}},
};

// Scan codes missing here are ignored.
constexpr KeyRange extended_ranges[] = {
    {scan::ctrl_2, scan::ctrl_2, {bell, kept}},
    {scan::shift_tab, scan::shift_tab, {bell, kept}},
    {scan::alt_q, scan::alt_q + 9, {bell, kept}},
    {scan::alt_a, scan::alt_a + 8, {bell, kept}},
    {scan::alt_z, scan::alt_z + 6, {bell, kept}},
    {scan::f1, scan::f1 + 9, {nothing, kept}},
    {scan::home, scan::home, {home, off}},
    {scan::up, scan::page_up, {bell, kept}},
    {scan::left, scan::left, {left, off}},
    {scan::right, scan::right, {right, off}},
    {scan::end, scan::end, {end, off}},
    {scan::down, scan::page_down, {bell, kept}},
    {scan::insert, scan::insert, {nothing, toggled}},
    {scan::del, scan::del, {delete_at_position, kept}},
    {scan::shift_f1, scan::ctrl_print_screen, {bell, kept}},  // Shift/Ctrl/Alt+F1..F10, Ctrl+PrtSc
    {scan::ctrl_left, scan::ctrl_left, {word_left, off}},
    {scan::ctrl_right, scan::ctrl_right, {word_right, off}},
    {scan::ctrl_end, scan::ctrl_end, {erase_to_end, off}},
    {scan::ctrl_page_down,
     scan::ctrl_page_up,
     {bell, kept}},  // Ctrl+PgDn, Ctrl+Home, Alt+digits, Ctrl+PgUp
    {scan::f11, scan::f12, {nothing, kept}},
    {scan::shift_f11, scan::alt_f12, {bell, kept}},
};

// Ascending and disjoint, so a row cannot silently override another.
constexpr bool is_well_ordered(std::span<const KeyRange> ranges)
{
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last) return false;
        // A shared end counts as an overlap: 5..8 followed by 8..9 fails, while 5..8 followed by
        // 9..9 passes.
        if (i > 0 && ranges[i].first <= ranges[i - 1].last) return false;
    }
    return true;
}
static_assert(is_well_ordered(character_ranges));
static_assert(is_well_ordered(extended_ranges));

constexpr std::array<KeyRule, 256> spread(std::span<const KeyRange> ranges)
{
    std::array<KeyRule, 256> rules{};
    for (const KeyRange& range : ranges) {
        // The counter is wider than the 8-bit bounds, because a range ending at 255 would make an
        // 8-bit counter wrap to 0 and the loop would not end.
        for (unsigned code = range.first; code <= range.last; ++code) rules[code] = range.rule;
    }
    return rules;
}

constexpr std::array<KeyRule, 256> character_rules = spread(character_ranges);
constexpr std::array<KeyRule, 256> extended_rules = spread(extended_ranges);

constexpr KeyRule rule_for(Key key)
{
    return key.extended ? extended_rules[key.code] : character_rules[key.code];
}

// Only ASCII letters and digits: the word moves must not depend on a locale.
constexpr bool is_word_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of this string is also the tab width, 8 columns.
constexpr std::string_view blanks = "        ";

}  // namespace

LineEditor::LineEditor() { reply_.reserve(max_reply); }

// Grouped keys reach type_group without passing through press, so their insert effect is not
// applied. Rows with the type action must therefore stay kept, or a group would behave differently
// from the same keys pressed singly.
bool LineEditor::is_character_key(Key key) { return rule_for(key).action == Action::type; }

LineEditor::Outcome LineEditor::press(Key key)
{
    const KeyRule rule = rule_for(key);
    switch (rule.insert) {
    case InsertEffect::kept: break;
    case InsertEffect::off: insert_mode_ = false; break;
    case InsertEffect::toggled: insert_mode_ = !insert_mode_; break;
    }

    switch (rule.action) {
    case Action::nothing: break;
    case Action::type: {
        // A named local gives the one-character view something to point at until type_group has
        // copied it into the reply.
        const char character = static_cast<char>(key.code);
        return type_group(std::string_view(&character, 1));
    }
    case Action::backspace: backspace(); break;
    // The reply and position stay as they are, so the whole reply is accepted even with the
    // position in its middle.
    case Action::accept: return Outcome::accepted;
    case Action::break_reply:
        // The break message is written at the cursor, so it must follow the typed text.
        position_ = reply_.size();
        return Outcome::broken;
    case Action::bell: ++bells_; break;
    case Action::delete_at_position: delete_at_position(); break;
    case Action::left:
        if (position_ > 0) --position_;
        break;
    case Action::right:
        if (position_ < reply_.size()) {
            ++position_;
        } else {
            // A group, so that at a full reply it is refused with the bell.
            return type_group(" ");
        }
        break;
    case Action::home: position_ = 0; break;
    case Action::end: position_ = reply_.size(); break;
    case Action::word_left: word_left(); break;
    case Action::word_right: word_right(); break;
    // At the end of the reply this removes nothing, since erasing from a position equal to the
    // length is allowed.
    case Action::erase_to_end: reply_.erase(position_); break;
    case Action::erase_all:
        reply_.clear();
        position_ = 0;
        break;
    case Action::tab: type_tab(); break;
    }
    return Outcome::editing;
}

LineEditor::Outcome LineEditor::type_group(std::string_view characters)
{
    const std::size_t count = characters.size();
    // Overwriting can only lengthen the reply up to position plus count, so the present length
    // matters only when inserting. With 250 characters and a group of 6, inserting would give 256
    // and is refused, but overwriting at position 100 ends at 106 and fits.
    const bool fits =
        insert_mode_ ? reply_.size() + count <= max_reply : position_ + count <= max_reply;
    if (!fits) {
        ++bells_;
        return Outcome::editing;
    }
    if (insert_mode_) {
        reply_.insert(position_, characters);
    } else {
        // Replaces what stands under the group and grows the reply by the part past its end.
        reply_.replace(position_, count, characters);
    }
    // Overwriting "abcd" at position 3 with "XY" gives "abcXY" and position 5, still no further
    // than the end.
    position_ += count;
    return Outcome::editing;
}

// Reading and resetting together means each bell is handed out once.
int LineEditor::take_bells() { return std::exchange(bells_, 0); }

void LineEditor::backspace()
{
    if (reply_.empty()) return;
    // At the start there is nothing to the left, so the first character goes instead: "abc"
    // becomes "bc" and the position stays 0.
    if (position_ == 0) {
        reply_.erase(0, 1);
        return;
    }
    --position_;
    reply_.erase(position_, 1);
}

void LineEditor::delete_at_position()
{
    if (position_ < reply_.size()) reply_.erase(position_, 1);
}

// Passes separators first, then the word before them: in "ab, cd" position 4 moves to 2 and then
// to 0.
void LineEditor::word_left()
{
    while (position_ > 0 && !is_word_character(reply_[position_ - 1])) --position_;
    while (position_ > 0 && is_word_character(reply_[position_ - 1])) --position_;
}

// Leaves the current word, then passes separators to the next word's start: in "ab, cd" position 0
// moves to 4. From the last word it runs to the end.
void LineEditor::word_right()
{
    while (position_ < reply_.size() && is_word_character(reply_[position_])) ++position_;
    while (position_ < reply_.size() && !is_word_character(reply_[position_])) ++position_;
}

void LineEditor::type_tab()
{
    // At position 5 this types 3 blanks, and at 8 a full 8, so the count is never 0. In overwrite
    // mode the blanks replace what stands there. From position 248 on, the stop would be 256, so
    // the tab is refused with a bell.
    type_group(blanks.substr(0, blanks.size() - position_ % blanks.size()));
}

}  // namespace stratto
