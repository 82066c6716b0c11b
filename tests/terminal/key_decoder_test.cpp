// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stratto::test {
namespace {

constexpr Key c(std::uint8_t code) { return character_key(code); }
constexpr Key x(std::uint8_t scan) { return extended_key(scan); }

struct Row {
    std::string bytes;
    std::vector<Key> keys;  // after the bytes and the short wait for a lone Esc
};

// One row per thing a terminal sends: a new terminal quirk is one new row.
const std::vector<Row> rows = {
    // Plain bytes.
    {"a1 ~", {c('a'), c('1'), c(' '), c('~')}},
    {"\r", {c(13)}},
    {"\n", {c(10)}},  // Ctrl+J, and Ctrl+Enter on terminals that send a line feed
    {"\t", {c(9)}},
    {"\x7f", {c(8)}},                                   // the Backspace key
    {"\x08", {c(8)}},                                   // Ctrl+H
    {"\x03\x13\x11\x1a", {c(3), c(19), c(17), c(26)}},  // Ctrl+C, S, Q, Z arrive as keys
    {"\x1c\x1d\x1e\x1f", {c(28), c(29), c(30), c(31)}},
    {std::string(1, '\0'), {x(scan::ctrl_2)}},
    // UTF-8 to code page 437; characters the page lacks are dropped.
    {"\xc3\xa0", {c(0x85)}},                   // à
    {"\xc3\xa8\xc3\xb9", {c(0x8A), c(0x97)}},  // è ù
    {"\xe2\x82\xac", {}},                      // € has no code
    {"\xe2\x96\x88", {c(0xDB)}},               // █
    {"\xe2\x98\xba", {c(0x01)}},               // ☺
    {"\xe2\x8c\x82", {c(0x7F)}},               // ⌂
    {"\xc2\xa0", {c(0xFF)}},
    {"\xf0\x9f\x98\x80z", {c('z')}},  // an emoji, dropped
    {"\xe0z", {c(0x85), c('z')}},     // a Latin-1 à from an 8-bit terminal
    {"\xc3", {}},                     // cut short: read as Latin-1 Ã, which the page lacks
    {"\xc4", {c(0x8E)}},              // ... or as Latin-1 Ä, which it has
    // Lone Esc after the wait; Esc before another Esc.
    {"\x1b", {c(27)}},
    {"\x1b\x1b", {c(27), c(27)}},
    // Cursor and editing keys: xterm normal and application mode, VT220, rxvt, Linux console.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {x(scan::up), x(scan::down), x(scan::right), x(scan::left)}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {x(scan::up), x(scan::down), x(scan::right), x(scan::left)}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {x(scan::home), x(scan::end), x(scan::home), x(scan::end)}},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {x(scan::home), x(scan::end), x(scan::home), x(scan::end)}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {x(scan::insert), x(scan::del), x(scan::page_up), x(scan::page_down)}},
    {"\x1b[Z", {x(scan::shift_tab)}},
    {"\x1bOM", {c(13)}},   // keypad Enter
    {"\x1b[E\x1b[G", {}},  // keypad 5: no PC key
    // Modifier forms: Ctrl+arrows and the Ctrl combinations of the key table.
    {"\x1b[1;5D\x1b[1;5C", {x(scan::ctrl_left), x(scan::ctrl_right)}},
    {"\x1b[1;5H\x1b[1;5F", {x(scan::ctrl_home), x(scan::ctrl_end)}},
    {"\x1b[5;5~\x1b[6;5~", {x(scan::ctrl_page_up), x(scan::ctrl_page_down)}},
    {"\x1b[1;2D\x1b[1;2A", {x(scan::left), x(scan::up)}},  // Shift adds nothing to these on a PC
    {"\x1b[1;5A", {x(141)}},                               // Ctrl+Up: a PC key the tables ignore
    {"\x1b[1;3D\x1b[3;3~", {x(155), x(163)}},              // Alt+Left, Alt+Del
    {"\x1bOd\x1bOc\x1b[a", {x(scan::ctrl_left), x(scan::ctrl_right), x(scan::up)}},  // rxvt
    {"\x1b\x1b[D", {x(155)}},  // Alt as an extra Esc before the sequence
    // Folding: Alt over Ctrl over Shift.
    {"\x1b[1;8D", {x(155)}},                // Ctrl+Alt+Shift+Left is Alt+Left
    {"\x1b[1;6D", {x(scan::ctrl_left)}},    // Ctrl+Shift+Left is Ctrl+Left
    {"\x1b[15;4~", {x(scan::alt_f1 + 4)}},  // Alt+Shift+F5
    {"\x1b[1;9D", {x(155)}},                // Meta counts as Alt
    // Function keys in every form.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {x(59), x(60), x(61), x(62)}},
    {"\x1bO5P", {x(scan::ctrl_f1)}},
    // A run of digits of any length stays one sequence (a fuzzed case: it overflowed).
    {"\x1bO99999999999999999999Pa", {x(scan::alt_f1), c('a')}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {x(59), x(60), x(61), x(62)}},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {x(59), x(60), x(61), x(62), x(63)}},  // Linux console
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {x(63), x(64), x(65), x(66), x(67), x(68)}},
    {"\x1b[23~\x1b[24~", {x(scan::f11), x(scan::f12)}},
    {"\x1b[1;2P\x1b[1;5Q\x1b[1;3S", {x(84), x(95), x(107)}},
    {"\x1b[21;2~\x1b[21;5~\x1b[21;3~", {x(93), x(103), x(113)}},
    {"\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
     {x(scan::shift_f11), x(scan::shift_f12), x(scan::ctrl_f11), x(scan::ctrl_f12),
      x(scan::alt_f11), x(scan::alt_f12)}},
    {"\x1b[25~\x1b[34~", {x(86), x(93)}},        // F13, F20: Shift+F3, Shift+F10
    {"\x1b[3$\x1b[11^", {x(scan::del), x(94)}},  // rxvt Shift+Del, Ctrl+F1
    // Alt+key as Esc+key.
    {"\x1bq\x1bp\x1b"
     "a\x1bl\x1bz\x1bm",
     {x(16), x(25), x(30), x(38), x(44), x(50)}},
    {"\x1bQ", {x(16)}},  // Alt+Shift+Q
    {"\x1b"
     "1\x1b"
     "9\x1b"
     "0\x1b-\x1b=",
     {x(120), x(128), x(129), x(130), x(131)}},
    {"\x1b[", {x(26)}},  // Alt+[ : the start of a sequence, until the wait decides
    {"\x1bO", {x(24)}},  // Alt+O, likewise
    {"\x1b\r", {x(28)}},
    // Esc then a byte that makes no key with Alt: both keys, in order.
    {"\x1b\x03", {c(27), c(3)}},  // Esc, Ctrl+C
    {"\x1b\x03\x1b\x03", {c(27), c(3), c(27), c(3)}},
    {"\x1b\xc3\xa0", {c(27), c(0x85)}},  // Esc, à
    {"\x1b\xe0", {c(27), c(0x85)}},      // Esc, a Latin-1 à
    {"\x1b!\x1b \x1b\t", {c(27), c('!'), c(27), c(' '), c(27), c(9)}},
    {"\x1b\x1b[", {c(27), x(26)}},  // Esc, then Alt+[ alone
    {"\x1b\xe2\x82\xac", {c(27)}},  // Esc, then a character the page lacks
    {"\x1b\x01z", {c(27), c(1), c('z')}},
    // Ctrl+Enter and other keys where the terminal tells them apart.
    {"\x1b[27;5;13~", {c(10)}},
    {"\x1b[13;5u", {c(10)}},
    {"\x1b[97;5u\x1b[97;3u\x1b[97u", {c(1), x(30), c('a')}},
    // Unknown sequences are swallowed whole, and what follows them still decodes.
    {"\x1b[99~z", {c('z')}},
    {"\x1b[?1;2cz", {c('z')}},    // a device attributes answer
    {"\x1b[<0;3;4Mz", {c('z')}},  // a mouse report
    {"\x1b[5;10Rz", {c('z')}},    // a cursor report nobody asked for
    {"\x1b[1 qz", {c('z')}},
    {"\x1b[12\rz", {c(13), c('z')}},  // a sequence broken off by a control byte
    {"\x1b[" + std::string(40, '1'), {}},
    // What terminals send unasked is swallowed whole: mouse reports in every encoding ...
    {"\x1b[M !!z", {c('z')}},
    {"\x1b[M\xe0\xff\x1bz", {c('z')}},  // its three bytes are not keys, whatever they are
    {"\x1b[M#", {}},                    // cut short
    {"\x1b[<0;3;4M\x1b[<0;3;4mz", {c('z')}},
    {"\x1b[32;3;4Mz", {c('z')}},
    {"\x1b[I\x1b[Oz", {c('z')}},  // focus in and out
    // ... OSC, DCS and APC strings, ended by BEL or ST, or broken off by the next sequence ...
    {"\x1b]11;rgb:0000/0000/0000\x07z", {c('z')}},
    {"\x1b]0;titolo\x1b\\z", {c('z')}},
    {"\x1b]0;" + std::string(300, 'x') + "\x07z", {c('z')}},
    {"\x1bP1$r0m\x1b\\z", {c('z')}},
    {"\x1bP>|xterm(390)\x1b\\z", {c('z')}},
    {"\x1b_Gi=1;OK\x1b\\z", {c('z')}},
    {"\x1b]0;a\rb\x1b[Az", {x(scan::up), c('z')}},
    {"\x1b]0;abc", {}},      // still unfinished when the wait ends
    {"\x1b]0;abc\x1b", {}},  // likewise, with the first byte of its ST
    {"\x1b]", {x(27)}},      // nothing after it: Alt+] pressed alone
    {"\x1bP", {x(25)}},      // Alt+Shift+P
    // ... device attributes, status and mode reports ...
    {"\x1b[?62;22cz", {c('z')}},
    {"\x1b[>41;354;0cz", {c('z')}},
    {"\x1b[0nz", {c('z')}},
    {"\x1b[?2026;2$yz", {c('z')}},
    {"\x1b[4;2$yz", {c('z')}},
    {"\x1b[3$", {x(scan::del)}},  // rxvt Shift+Del, with nothing after its '$'
    // ... and cursor reports nobody asked for, on row 1 too where no modifier fits the column.
    {"\x1b[1;1Rz", {c('z')}},
    {"\x1b[1;40Rz", {c('z')}},
    {"\x1b[1;5R", {x(96)}},  // the same bytes as Ctrl+F3: taken as the key
};

std::vector<Key> decode(const std::string& bytes, bool byte_by_byte)
{
    KeyDecoder decoder;
    std::deque<Key> keys;
    if (byte_by_byte) {
        for (char b : bytes) decoder.feed(std::string_view(&b, 1), keys);
    } else {
        decoder.feed(bytes, keys);
    }
    decoder.resolve(keys);
    EXPECT_FALSE(decoder.pending());
    return {keys.begin(), keys.end()};
}

std::string printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

TEST(KeyDecoder, DecodesEveryRowOfTheTable)
{
    for (const Row& row : rows) {
        EXPECT_EQ(decode(row.bytes, false), row.keys) << printable(row.bytes);
    }
}

// A read can end anywhere inside a sequence; the keys must not depend on where.
TEST(KeyDecoder, BytesArrivingOneByOneGiveTheSameKeys)
{
    for (const Row& row : rows) {
        EXPECT_EQ(decode(row.bytes, true), row.keys) << printable(row.bytes);
    }
}

TEST(KeyDecoder, AnUnfinishedSequenceWaitsForItsRest)
{
    KeyDecoder decoder;
    std::deque<Key> keys;
    decoder.feed("\x1b", keys);
    EXPECT_TRUE(decoder.pending());
    decoder.feed("[1;", keys);
    EXPECT_TRUE(keys.empty());
    decoder.feed("5D", keys);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()), std::vector<Key>{x(scan::ctrl_left)});
}

TEST(KeyDecoder, TheAskedCursorReportIsNoKeyAndKeysAroundItStayInOrder)
{
    KeyDecoder decoder;
    std::deque<Key> keys;
    decoder.expect_cursor_report();
    decoder.feed("a\x1b[1;5Rb\x1b[1;5R", keys);
    EXPECT_EQ(decoder.take_cursor_report(), (CursorReport{1, 5}));
    EXPECT_EQ(decoder.take_cursor_report(), std::nullopt);
    // Only the one asked for: the second is Ctrl+F3 again.
    EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()),
              (std::vector<Key>{c('a'), c('b'), x(96)}));
}

// Each query is a cursor question and a status question, answered in turn: a report owed to an
// earlier query that gave up is swallowed, even one on row 1 that looks like Ctrl+F3, and only
// the last query's own report is its answer; a status answer with no report before it ends the
// wait with none.
TEST(KeyDecoder, AnAnswerOwedToAnEarlierQueryIsSwallowedAndNeverTaken)
{
    KeyDecoder decoder;
    std::deque<Key> keys;
    decoder.expect_cursor_report();
    decoder.stop_expecting_cursor_report();  // its wait gave up
    decoder.feed("a\x1b[1;5R", keys);        // its answer, late
    EXPECT_EQ(decoder.take_cursor_report(), std::nullopt);
    decoder.expect_cursor_report();
    decoder.feed("\x1b[0n\x1b[7;3R", keys);  // the first's status answer, then the second's report
    EXPECT_FALSE(decoder.expects_cursor_report());
    EXPECT_EQ(decoder.take_cursor_report(), (CursorReport{7, 3}));
    decoder.feed("\x1b[0nb", keys);
    EXPECT_FALSE(decoder.owes_answers());

    decoder.expect_cursor_report();
    decoder.stop_expecting_cursor_report();
    decoder.expect_cursor_report();
    decoder.feed("\x1b[2;2R\x1b[0n", keys);  // the first's, late
    EXPECT_TRUE(decoder.expects_cursor_report());
    decoder.feed("\x1b[0n", keys);  // the second's status, with no report before it
    EXPECT_FALSE(decoder.expects_cursor_report());
    EXPECT_EQ(decoder.take_cursor_report(), std::nullopt);
    decoder.feed("\x1b[1;5R", keys);  // nothing owed any more: Ctrl+F3
    EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()),
              (std::vector<Key>{c('a'), c('b'), x(96)}));
}

// Only `CSI row;column R` with both numbers is the answer; anything else near it stays what it is.
TEST(KeyDecoder, OnlyAWellFormedAnswerIsTheCursorReport)
{
    const std::vector<std::string> not_answers = {
        "\x1b[;5R", "\x1b[5;R", "\x1b[0;5R", "\x1b[5:1;2R", "\x1b[?5;2R", "\x1b[5;2;1R", "\x1b[5 R",
    };
    for (const std::string& bytes : not_answers) {
        KeyDecoder decoder;
        std::deque<Key> keys;
        decoder.expect_cursor_report();
        decoder.feed(bytes, keys);
        decoder.resolve(keys);
        EXPECT_EQ(decoder.take_cursor_report(), std::nullopt) << printable(bytes);
    }
    KeyDecoder decoder;
    std::deque<Key> keys;
    decoder.expect_cursor_report();
    decoder.feed("\x1b", keys);
    decoder.feed("\x1b[12;34R", keys);  // an Esc typed just before the answer
    EXPECT_EQ(decoder.take_cursor_report(), (CursorReport{12, 34}));
    EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()), std::vector<Key>{c(27)});
}

}  // namespace
}  // namespace stratto::test
