// SPDX-License-Identifier: MIT
#include "rules/line_editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/named_case.h"

namespace stratto::test {
namespace {

using Outcome = LineEditor::Outcome;

// Key scripts: a plain byte is its character key, pressed alone; "<Name>" is a named key (see
// named_keys), "<^X>" is Ctrl+X, "<cN>" the character key of code N and "<sN>" the extended key
// of scan code N; "{...}" is a group of character keys typed together.
const std::map<std::string, Key, std::less<>> named_keys = {
    {"BS", character_key(8)},
    {"Tab", character_key(9)},
    {"Enter", character_key(13)},
    {"Esc", character_key(27)},
    {"Home", extended_key(scan::home)},
    {"End", extended_key(scan::end)},
    {"Left", extended_key(scan::left)},
    {"Right", extended_key(scan::right)},
    {"Up", extended_key(scan::up)},
    {"Down", extended_key(scan::down)},
    {"PgUp", extended_key(scan::page_up)},
    {"PgDn", extended_key(scan::page_down)},
    {"Ins", extended_key(scan::insert)},
    {"Del", extended_key(scan::del)},
    {"C-Left", extended_key(scan::ctrl_left)},
    {"C-Right", extended_key(scan::ctrl_right)},
    {"C-End", extended_key(scan::ctrl_end)},
    {"C-Home", extended_key(scan::ctrl_home)},
    {"C-PgUp", extended_key(scan::ctrl_page_up)},
    {"C-PgDn", extended_key(scan::ctrl_page_down)},
    {"C-PrtSc", extended_key(scan::ctrl_print_screen)},
    {"C-2", extended_key(scan::ctrl_2)},
    {"S-Tab", extended_key(scan::shift_tab)},
    {"F1", extended_key(scan::f1)},
    {"F10", extended_key(scan::f1 + 9)},
    {"F11", extended_key(scan::f11)},
    {"F12", extended_key(scan::f12)},
    {"S-F1", extended_key(scan::shift_f1)},
    {"A-F10", extended_key(scan::alt_f1 + 9)},
    {"S-F11", extended_key(scan::shift_f11)},
    {"A-F12", extended_key(scan::alt_f12)},
    {"A-Q", extended_key(scan::alt_q)},
    {"A-P", extended_key(scan::alt_q + 9)},
    {"A-A", extended_key(scan::alt_a)},
    {"A-L", extended_key(scan::alt_a + 8)},
    {"A-Z", extended_key(scan::alt_z)},
    {"A-M", extended_key(scan::alt_z + 6)},
    {"A-1", extended_key(scan::alt_1)},
    {"A-=", extended_key(scan::alt_1 + 11)},
};

// Turns the text between '<' and '>' into a key. The Ctrl form is tried first, then a numeric
// code, then the table; names are case-sensitive, so "c2" is character code 2 while "C-2" is
// looked up in named_keys.
Key parse_name(const std::string& name)
{
    // Ctrl plus a letter is the letter's code less that of '@' (64): "^C" gives 67 - 64 = 3 and
    // "^M" gives 13, the same key as Enter. The letter must be a capital, since '@' is the base.
    if (name.size() == 2 && name[0] == '^') {
        return character_key(static_cast<std::uint8_t>(name[1] - '@'));
    }
    // A digit in second place is not enough: "F1" has one too, but its 'F' sends it on to the
    // table. The cast to unsigned char is needed because std::isdigit is undefined for negative
    // values.
    const bool numbered = name.size() > 1 && std::isdigit(static_cast<unsigned char>(name[1]));
    if (numbered && (name[0] == 'c' || name[0] == 's')) {
        // Codes are written in decimal and must lie in 0 to 255 to fit the byte: "c29" is
        // character 29 and "s76" is scan code 76.
        const auto code = static_cast<std::uint8_t>(std::stoi(name.substr(1)));
        return name[0] == 'c' ? character_key(code) : extended_key(code);
    }
    const auto found = named_keys.find(name);
    // A misspelt name throws, so the test fails instead of playing some other key.
    if (found == named_keys.end()) throw std::invalid_argument("unknown key <" + name + ">");
    return found->second;
}

// Plays a script; the outcome is that of its last key or group.
Outcome play(LineEditor& editor, std::string_view script)
{
    // An empty script presses nothing and reports editing. Each later step overwrites the value,
    // so Enter or Ctrl+C must come last in a script for its accepted or broken to be seen.
    Outcome outcome = Outcome::editing;
    // The index moves by a whole token at a time, so the loop header has no increment. '<' and '{'
    // always open a token and need their closing mark; to type either as a character, use its
    // code, <c60> or <c123>.
    for (std::size_t i = 0; i < script.size();) {
        if (script[i] == '<') {
            const std::size_t close = script.find('>', i + 1);
            // The name lies strictly between the brackets: for "<BS>" at 0 the '>' is at 3, so 3 -
            // 0 - 1 = 2 characters are taken from index 1.
            outcome = editor.press(parse_name(std::string(script.substr(i + 1, close - i - 1))));
            i = close + 1;
        } else if (script[i] == '{') {
            const std::size_t close = script.find('}', i + 1);
            // The group reaches the editor in one call, not key by key, which is what lets the
            // cases check that a group that does not fit is refused whole.
            outcome = editor.type_group(script.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // Going through an unsigned byte keeps high codes in 128 to 255 where char is signed,
            // as with the byte 0x85 in the word-move case.
            outcome = editor.press(character_key(static_cast<std::uint8_t>(script[i])));
            ++i;
        }
    }
    return outcome;
}

// Builds replies close to the limit of 255 characters without spelling them out.
std::string a(std::size_t count) { return std::string(count, 'a'); }

// A row gives its values in the order of these fields, after the name held by the base.
struct Case : NamedCase {
    std::string keys;
    std::string reply;
    // Counted from 0; at the end of the reply it equals the reply's length, so a full reply allows
    // 255.
    std::size_t position;
    bool insert;
    // Bells rung over the whole script, not just by its last key.
    int bells;
    Outcome outcome;
};

// These constants let the insert column of both tables read as words.
constexpr bool ins = true;
constexpr bool ovr = false;
constexpr Outcome editing = Outcome::editing;
constexpr Outcome accepted = Outcome::accepted;
constexpr Outcome broken = Outcome::broken;

// Limits are tested from both sides. A group of 16 after 239 characters ends at 255 and is taken;
// after 240 it would reach 256 and is refused with one bell, leaving reply and position alone.
// Overwriting counts from the position: at 250, five characters fit and six do not. Tab goes to
// the next multiple of 8: at 1 it writes 7 blanks and stops at 8, and at 250 it would need to
// reach 256, so it is refused. In word moves, '_' and high codes separate words just as blanks do.
const Case cases[] = {
    // Typing
    {"overwrite_replaces", "abc<Home><Right>x", "axc", 2, ovr, 0, editing},
    {"insert_shifts_right", "abc<Home><Right><Ins>x", "axbc", 2, ins, 0, editing},
    {"home_then_char_overwrites_first", "abc<Home>x", "xbc", 1, ovr, 0, editing},
    {"home_then_char_after_ins_goes_before", "abc<Home><Ins>x", "xabc", 1, ins, 0, editing},
    {"ctrl_letters_that_type_themselves", "<^A><^D><^O><^P><^Q><^S><^V><^Z>",
     "\x01\x04\x0f\x10\x11\x13\x16\x1a", 8, ovr, 0, editing},
    {"high_codes_type_but_253_and_0_are_ignored", "<c128><c253><c0><c255>", "\x80\xff", 2, ovr, 0,
     editing},
    {"group_overwrites_and_grows_past_end", "abc<Home><Right>{xyz}", "axyz", 4, ovr, 0, editing},
    {"group_inserts", "abc<Home><Ins>{xyz}", "xyzabc", 3, ins, 0, editing},

    // The 255 limit
    {"255_characters_accepted", a(255) + "<Enter>", a(255), 255, ovr, 0, accepted},
    {"256th_character_refused_with_bell", a(256), a(255), 255, ovr, 1, editing},
    {"full_reply_still_overwritten", a(255) + "<Home>b", "b" + a(254), 1, ovr, 0, editing},
    {"full_reply_refuses_insert", a(255) + "<Home><Ins>b", a(255), 0, ins, 1, editing},
    {"group_filling_to_255_taken", a(239) + "{bbbbbbbbbbbbbbbb}", a(239) + std::string(16, 'b'),
     255, ovr, 0, editing},
    {"group_one_too_long_refused_whole", a(240) + "{bbbbbbbbbbbbbbbb}", a(240), 240, ovr, 1,
     editing},
    {"insert_group_one_too_long_refused_whole", a(240) + "<Home><Ins>{bbbbbbbbbbbbbbbb}", a(240), 0,
     ins, 1, editing},
    {"overwrite_group_reaching_past_255_refused", a(255) + "<Left><Left><Left><Left><Left>{bbbbbb}",
     a(255), 250, ovr, 1, editing},
    {"overwrite_group_ending_at_255_taken", a(255) + "<Left><Left><Left><Left><Left>{bbbbb}",
     a(250) + "bbbbb", 255, ovr, 0, editing},

    // Backspace
    {"backspace_deletes_before", "abc<Left><BS>", "ac", 1, ovr, 0, editing},
    {"backspace_at_0_deletes_at_position", "abc<Home><BS>", "bc", 0, ovr, 0, editing},
    {"backspace_on_empty_does_nothing", "<BS>", "", 0, ovr, 0, editing},
    {"ctrl_h_is_backspace", "abc<^H>", "ab", 2, ovr, 0, editing},

    // Enter and the break key (Ctrl+C)
    {"enter_accepts_anywhere_and_ends_insert", "abc<Home><Ins><Enter>", "abc", 0, ovr, 0, accepted},
    {"ctrl_m_is_enter", "ab<^M>", "ab", 2, ovr, 0, accepted},
    {"break_moves_to_the_end", "abc<Home><Ins><^C>", "abc", 3, ovr, 0, broken},

    // Moves
    {"left_at_0_does_nothing", "<Left>", "", 0, ovr, 0, editing},
    {"ctrl_bracket_is_left", "ab<c29>", "ab", 1, ovr, 0, editing},
    {"right_moves_inside", "ab<Home><Right>", "ab", 1, ovr, 0, editing},
    {"right_at_end_adds_blank", "ab<Right>", "ab ", 3, ovr, 0, editing},
    {"ctrl_backslash_is_right", "ab<c28>", "ab ", 3, ovr, 0, editing},
    {"right_at_full_end_refused_with_bell", a(255) + "<Right>", a(255), 255, ovr, 1, editing},
    {"ctrl_k_is_home", "ab<^K>", "ab", 0, ovr, 0, editing},
    {"end_after_home", "ab<Home><End>", "ab", 2, ovr, 0, editing},
    {"ctrl_n_is_end", "ab<Home><^N>", "ab", 2, ovr, 0, editing},

    // Word moves
    {"ctrl_left_to_start_of_last_word", "ab  cd<C-Left>", "ab  cd", 4, ovr, 0, editing},
    {"ctrl_left_twice_to_start_of_first", "ab  cd<C-Left><C-Left>", "ab  cd", 0, ovr, 0, editing},
    {"ctrl_left_over_trailing_separators", "ab  <C-Left>", "ab  ", 0, ovr, 0, editing},
    {"ctrl_b_is_ctrl_left", "x.y-z!<^B>", "x.y-z!", 4, ovr, 0, editing},
    {"ctrl_left_stops_at_high_codes",
     "ab\x85"
     "cd<C-Left>",
     "ab\x85"
     "cd",
     3, ovr, 0, editing},
    {"ctrl_right_to_start_of_next_word", "ab  cd<Home><C-Right>", "ab  cd", 4, ovr, 0, editing},
    {"ctrl_right_twice_to_end", "ab  cd<Home><C-Right><C-Right>", "ab  cd", 6, ovr, 0, editing},
    {"ctrl_right_from_separator", "a_b9.Z<Home><Right><^F>", "a_b9.Z", 2, ovr, 0, editing},

    // Deleting and erasing
    {"del_deletes_at_position", "abc<Home><Del>", "bc", 0, ovr, 0, editing},
    {"del_at_end_does_nothing", "abc<Del>", "abc", 3, ovr, 0, editing},
    {"ctrl_end_erases_to_end", "abcdef<Home><Right><Right><C-End>", "ab", 2, ovr, 0, editing},
    {"ctrl_e_is_ctrl_end", "abcdef<Home><^E>", "", 0, ovr, 0, editing},
    {"esc_erases_reply", "abc<Left><Esc>", "", 0, ovr, 0, editing},
    {"ctrl_u_is_esc", "abc<^U>", "", 0, ovr, 0, editing},
    {"typing_after_esc_starts_over", "abc<Esc>x", "x", 1, ovr, 0, editing},

    // Tab
    {"tab_at_3_types_5_blanks", "abc<Tab>", "abc     ", 8, ovr, 0, editing},
    {"tab_at_8_types_8_blanks", "abcdefgh<Tab>", "abcdefgh        ", 16, ovr, 0, editing},
    {"tab_overwrites", "abcdefghij<Home><Right><^I>", "a       ij", 8, ovr, 0, editing},
    {"tab_inserts", "ab<Home><Ins><Tab>", "        ab", 8, ins, 0, editing},
    {"tab_not_fitting_refused_whole", a(250) + "<Tab>", a(250), 250, ovr, 1, editing},
    {"tab_not_fitting_insert_refused_whole", a(250) + "<Home><Ins><Tab>", a(250), 0, ins, 1,
     editing},

    // Insert mode
    {"ins_twice_back_to_overwrite", "<Ins><Ins>", "", 0, ovr, 0, editing},
    {"ctrl_r_is_ins", "<^R>", "", 0, ins, 0, editing},

    // Bell keys do not touch the reply
    {"ctrl_g_and_ctrl_l_ring", "ab<^G><^L>", "ab", 2, ovr, 2, editing},
};

// Empty because each test builds its own editor; it only carries the table row as the parameter.
class LineEditorCase : public testing::TestWithParam<Case> {};

TEST_P(LineEditorCase, Plays)
{
    const Case& c = GetParam();
    LineEditor editor;
    // The script has to be played before the state is read. The checks below are EXPECT, so one
    // failing row reports all its wrong values together.
    const Outcome outcome = play(editor, c.keys);
    EXPECT_EQ(editor.reply(), c.reply);
    EXPECT_EQ(editor.position(), c.position);
    EXPECT_EQ(editor.insert_mode(), c.insert);
    EXPECT_EQ(editor.take_bells(), c.bells);
    EXPECT_EQ(outcome, c.outcome);
}

// Makes a separate test of each row, named through CaseName. GoogleTest wants such names unique
// and made of letters, digits and underscores, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Keys, LineEditorCase, testing::ValuesIn(cases), CaseName());

// Every key but the character keys by what it does to insert mode, pressed after Ins at
// position 1 of "abc". A key that only rings or means nothing must also leave the reply alone.
struct KeyEffect {
    // A script for play, so a plain character such as "x" works as well as a bracketed name.
    std::string key;
    // Insert mode is on before the key is pressed, so ovr here means that the key itself ended it.
    bool insert_after;
    int bells;
    // When false, reply and position are simply not checked; it does not demand that they change.
    // What the acting keys do to the text is left to the cases table.
    bool reply_untouched;
};

constexpr bool untouched = true;
constexpr bool acts = false;

// Alt keys appear as the first and last of a run of scan codes, such as A-Q and A-P, which is
// alt_q + 9, so both ends of the run are covered. Enter and Ctrl+J end insert mode yet count as
// untouched, because the text and position stay.
const KeyEffect key_effects[] = {
    // Off: insert mode ends before the key acts.
    {"<Left>", ovr, 0, acts},
    {"<c29>", ovr, 0, acts},
    {"<Right>", ovr, 0, acts},
    {"<c28>", ovr, 0, acts},
    {"<Home>", ovr, 0, acts},
    {"<^K>", ovr, 0, acts},
    {"<End>", ovr, 0, acts},
    {"<^N>", ovr, 0, acts},
    {"<C-Left>", ovr, 0, acts},
    {"<^B>", ovr, 0, acts},
    {"<C-Right>", ovr, 0, acts},
    {"<^F>", ovr, 0, acts},
    {"<C-End>", ovr, 0, acts},
    {"<^E>", ovr, 0, acts},
    {"<Esc>", ovr, 0, acts},
    {"<^U>", ovr, 0, acts},
    {"<^C>", ovr, 0, acts},
    {"<Enter>", ovr, 0, untouched},
    {"<^J>", ovr, 0, untouched},
    // Kept.
    {"<Del>", ins, 0, acts},
    {"<Tab>", ins, 0, acts},
    {"<BS>", ins, 0, acts},
    {"x", ins, 0, acts},
    {"<^T>", ins, 0, untouched},
    {"<F1>", ins, 0, untouched},
    {"<F10>", ins, 0, untouched},
    {"<F11>", ins, 0, untouched},
    {"<F12>", ins, 0, untouched},
    // The bell.
    {"<Up>", ins, 1, untouched},
    {"<Down>", ins, 1, untouched},
    {"<C-Home>", ins, 1, untouched},
    {"<C-PgDn>", ins, 1, untouched},
    {"<^G>", ins, 1, untouched},
    {"<^L>", ins, 1, untouched},
    {"<c30>", ins, 1, untouched},
    {"<c31>", ins, 1, untouched},
    {"<A-Q>", ins, 1, untouched},
    {"<A-P>", ins, 1, untouched},
    {"<A-A>", ins, 1, untouched},
    {"<A-L>", ins, 1, untouched},
    {"<A-Z>", ins, 1, untouched},
    {"<A-M>", ins, 1, untouched},
    {"<S-F11>", ins, 1, untouched},
    {"<A-F12>", ins, 1, untouched},
    {"<PgUp>", ins, 1, untouched},
    {"<PgDn>", ins, 1, untouched},
    {"<C-PgUp>", ins, 1, untouched},
    {"<S-Tab>", ins, 1, untouched},
    {"<C-PrtSc>", ins, 1, untouched},
    {"<C-2>", ins, 1, untouched},
    {"<A-1>", ins, 1, untouched},
    {"<A-=>", ins, 1, untouched},
    {"<S-F1>", ins, 1, untouched},
    {"<A-F10>", ins, 1, untouched},
    // Without a meaning: ignored.
    {"<c0>", ins, 0, untouched},
    {"<c253>", ins, 0, untouched},
    {"<s0>", ins, 0, untouched},
    {"<s1>", ins, 0, untouched},
    {"<s26>", ins, 0, untouched},
    {"<s69>", ins, 0, untouched},
    {"<s76>", ins, 0, untouched},
    {"<s141>", ins, 0, untouched},
    {"<s255>", ins, 0, untouched},
};

TEST(LineEditor, InsertModeAndBellPerKey)
{
    for (const KeyEffect& effect : key_effects) {
        SCOPED_TRACE(effect.key);
        // A new editor for each key, so neither the mode nor the bells of one row reach the next,
        // and the order of rows does not matter.
        LineEditor editor;
        // Ins has to come last, because Home and Right both end insert mode. Position 1 has text
        // on either side, so keys that move or delete in either direction have something to work
        // on.
        play(editor, "abc<Home><Right><Ins>");
        // Continues on the same editor, from the state the first script left. The outcome is not
        // looked at here.
        play(editor, effect.key);
        EXPECT_EQ(editor.insert_mode(), effect.insert_after);
        // The count also takes in the setup script, which rings no bell, so it is the tested key's
        // own.
        EXPECT_EQ(editor.take_bells(), effect.bells);
        if (effect.reply_untouched) {
            EXPECT_EQ(editor.reply(), "abc");
            EXPECT_EQ(editor.position(), 1u);
        }
    }
}

// Checks the classification alone, for all 256 codes, without pressing a key.
TEST(LineEditor, CharacterKeysAreTheSelfTypingCodes)
{
    // Control codes that type themselves: 1, 4, 15 to 17, 19 and 22 to 26. Code 0 is not among
    // them: the string's closing null is not part of its contents, so find does not match it.
    const std::string typing_controls = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
    // The counter is wider than a byte on purpose; an 8-bit one would wrap from 255 to 0 and the
    // loop would not end.
    for (unsigned code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto byte = static_cast<std::uint8_t>(code);
        // From 32 up everything types except 253; below 32 the list decides. Code 253 falls
        // through to the list as well and is not found there.
        const bool expected = (code >= 32 && code != 253) ||
                              typing_controls.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ(LineEditor::is_character_key(character_key(byte)), expected);
        // The same number as a scan code must not pass for a character: 65 is 'A' as a character
        // key but types nothing as an extended key.
        EXPECT_FALSE(LineEditor::is_character_key(extended_key(byte)));
    }
}

// Taking the bells also resets the count: two refused Up keys add up to 2, and a second call gives
// 0. Callers must therefore keep the value they are given.
TEST(LineEditor, BellsAreTakenOnce)
{
    LineEditor editor;
    play(editor, "<Up><Up>");
    EXPECT_EQ(editor.take_bells(), 2);
    EXPECT_EQ(editor.take_bells(), 0);
}

}  // namespace
}  // namespace stratto::test
