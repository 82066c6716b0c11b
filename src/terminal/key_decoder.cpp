// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "text/cp437.h"
#include "text/text.h"

namespace stratto {

namespace {

constexpr Key no_key{};
constexpr bool is_key(Key key) { return key.extended || key.code != 0; }
constexpr Key ext(std::uint8_t scan) { return extended_key(scan); }
constexpr Key chr(std::uint8_t code) { return character_key(code); }

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
// Longer than any key a terminal sends; a longer run is garbage, swallowed so it cannot grow.
constexpr std::size_t max_sequence = 32;

// ---- Modifiers -------------------------------------------------------------------------------

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt.
constexpr Modifiers from_parameter(int parameter)
{
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return Modifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

constexpr Modifiers operator|(Modifiers a, Modifiers b)
{
    return Modifiers{a.shift || b.shift, a.ctrl || b.ctrl, a.alt || b.alt};
}

constexpr Modifiers shift_mod{true, false, false};
constexpr Modifiers ctrl_mod{false, true, false};
constexpr Modifiers alt_mod{false, false, true};

// ---- The PC forms of each named key: plain, Shift, Ctrl, Alt (the PC has one form per fold) -

struct KeyForms {
    Key plain, shift, ctrl, alt;

    [[nodiscard]] constexpr Key with(Modifiers m) const
    {
        if (m.alt) return alt;
        if (m.ctrl) return ctrl;
        if (m.shift) return shift;
        return plain;
    }
};

enum Named : std::uint8_t {
    up,
    down,
    right,
    left,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    back_tab,
    keypad_enter,
    keypad_centre,
    named_count
};

// The enhanced keyboard's codes; the few without a PC form (Alt+Shift+Tab, the keypad centre)
// are no key and are swallowed.
constexpr std::array<KeyForms, named_count> forms = [] {
    std::array<KeyForms, named_count> t{};
    t[up] = {ext(scan::up), ext(scan::up), ext(scan::ctrl_up), ext(scan::alt_up)};
    t[down] = {ext(scan::down), ext(scan::down), ext(scan::ctrl_down), ext(scan::alt_down)};
    t[right] = {ext(scan::right), ext(scan::right), ext(scan::ctrl_right), ext(scan::alt_right)};
    t[left] = {ext(scan::left), ext(scan::left), ext(scan::ctrl_left), ext(scan::alt_left)};
    t[home] = {ext(scan::home), ext(scan::home), ext(scan::ctrl_home), ext(scan::alt_home)};
    t[end] = {ext(scan::end), ext(scan::end), ext(scan::ctrl_end), ext(scan::alt_end)};
    t[page_up] = {ext(scan::page_up), ext(scan::page_up), ext(scan::ctrl_page_up),
                  ext(scan::alt_page_up)};
    t[page_down] = {ext(scan::page_down), ext(scan::page_down), ext(scan::ctrl_page_down),
                    ext(scan::alt_page_down)};
    t[insert] = {ext(scan::insert), ext(scan::insert), ext(scan::ctrl_insert),
                 ext(scan::alt_insert)};
    t[del] = {ext(scan::del), ext(scan::del), ext(scan::ctrl_del), ext(scan::alt_del)};
    for (int i = 0; i < 10; ++i) {
        const auto n = static_cast<std::uint8_t>(i);
        t[static_cast<std::size_t>(f1) + static_cast<std::size_t>(i)] = {
            ext(scan::f1 + n), ext(scan::shift_f1 + n), ext(scan::ctrl_f1 + n),
            ext(scan::alt_f1 + n)};
    }
    t[f11] = {ext(scan::f11), ext(scan::shift_f11), ext(scan::ctrl_f11), ext(scan::alt_f11)};
    t[f12] = {ext(scan::f12), ext(scan::shift_f12), ext(scan::ctrl_f12), ext(scan::alt_f12)};
    t[back_tab] = {ext(scan::shift_tab), ext(scan::shift_tab), no_key, no_key};
    t[keypad_enter] = {chr(13), chr(13), chr(10), ext(scan::alt_keypad_enter)};
    t[keypad_centre] = {no_key, no_key, no_key, no_key};
    return t;
}();

// ---- The sequences ----------------------------------------------------------------------------

// `number` is the first parameter: 1 for the letter forms, which send it only with a modifier.
struct Sequence {
    char introducer;  // '[' for CSI, 'O' for SS3
    char final;
    int number;
    Named key;
    Modifiers implied;  // the rxvt forms and the VT220 F13..F20 carry their modifier in the key
};

constexpr Sequence sequences[] = {
    // xterm and the Linux console: cursor keys, Home and End in normal and application mode.
    {'[', 'A', 1, up, {}},
    {'[', 'B', 1, down, {}},
    {'[', 'C', 1, right, {}},
    {'[', 'D', 1, left, {}},
    {'[', 'H', 1, home, {}},
    {'[', 'F', 1, end, {}},
    {'[', 'E', 1, keypad_centre, {}},
    {'[', 'G', 1, keypad_centre, {}},
    {'O', 'A', 1, up, {}},
    {'O', 'B', 1, down, {}},
    {'O', 'C', 1, right, {}},
    {'O', 'D', 1, left, {}},
    {'O', 'H', 1, home, {}},
    {'O', 'F', 1, end, {}},
    {'O', 'E', 1, keypad_centre, {}},
    {'O', 'M', 1, keypad_enter, {}},
    // F1..F4: SS3 plain, CSI 1;m with a modifier.
    {'O', 'P', 1, f1, {}},
    {'O', 'Q', 1, f2, {}},
    {'O', 'R', 1, f3, {}},
    {'O', 'S', 1, f4, {}},
    {'[', 'P', 1, f1, {}},
    {'[', 'Q', 1, f2, {}},
    {'[', 'R', 1, f3, {}},
    {'[', 'S', 1, f4, {}},
    {'[', 'Z', 1, back_tab, {}},
    // VT220 editing keypad and function keys.
    {'[', '~', 1, home, {}},
    {'[', '~', 2, insert, {}},
    {'[', '~', 3, del, {}},
    {'[', '~', 4, end, {}},
    {'[', '~', 5, page_up, {}},
    {'[', '~', 6, page_down, {}},
    {'[', '~', 7, home, {}},
    {'[', '~', 8, end, {}},
    {'[', '~', 11, f1, {}},
    {'[', '~', 12, f2, {}},
    {'[', '~', 13, f3, {}},
    {'[', '~', 14, f4, {}},
    {'[', '~', 15, f5, {}},
    {'[', '~', 17, f6, {}},
    {'[', '~', 18, f7, {}},
    {'[', '~', 19, f8, {}},
    {'[', '~', 20, f9, {}},
    {'[', '~', 21, f10, {}},
    {'[', '~', 23, f11, {}},
    {'[', '~', 24, f12, {}},
    // F13..F20, which the Linux console and rxvt send for Shift+F3..Shift+F10.
    {'[', '~', 25, f3, shift_mod},
    {'[', '~', 26, f4, shift_mod},
    {'[', '~', 28, f5, shift_mod},
    {'[', '~', 29, f6, shift_mod},
    {'[', '~', 31, f7, shift_mod},
    {'[', '~', 32, f8, shift_mod},
    {'[', '~', 33, f9, shift_mod},
    {'[', '~', 34, f10, shift_mod},
    // rxvt: Shift+arrows as CSI a..d, Ctrl+arrows as SS3 a..d.
    {'[', 'a', 1, up, shift_mod},
    {'[', 'b', 1, down, shift_mod},
    {'[', 'c', 1, right, shift_mod},
    {'[', 'd', 1, left, shift_mod},
    {'O', 'a', 1, up, ctrl_mod},
    {'O', 'b', 1, down, ctrl_mod},
    {'O', 'c', 1, right, ctrl_mod},
    {'O', 'd', 1, left, ctrl_mod},
};

// The Linux console's F1..F5: ESC [ [ A..E.
constexpr Named linux_function_keys[] = {f1, f2, f3, f4, f5};

Key lookup(char introducer, char final, int number, Modifiers modifiers)
{
    for (const Sequence& s : sequences) {
        if (s.introducer == introducer && s.final == final && s.number == number) {
            return forms[s.key].with(modifiers | s.implied);
        }
    }
    return no_key;
}

// ---- Characters with Alt or Ctrl -----------------------------------------------------------

// Alt plus a key of the main block gives that key's scan code (US positions, as the PC has).
constexpr std::array<std::uint8_t, 128> alt_scans = [] {
    std::array<std::uint8_t, 128> t{};
    auto row = [&t](const char* keys, int first) {
        for (int i = 0; keys[i] != 0; ++i) {
            const auto scan = static_cast<std::uint8_t>(first + i);
            t[static_cast<unsigned char>(keys[i])] = scan;
            t[static_cast<unsigned char>(ascii_upper(keys[i]))] = scan;
        }
    };
    row("qwertyuiop[]", scan::alt_q);
    row("asdfghjkl;'`", scan::alt_a);
    row("\\zxcvbnm,./", scan::alt_backslash);
    row("1234567890-=", scan::alt_1);
    t[0x1B] = scan::alt_escape;
    t[0x7F] = scan::alt_backspace;
    t[0x08] = scan::alt_backspace;
    t[0x0D] = scan::alt_enter;
    return t;
}();

Key alt_of(char32_t c)
{
    if (c >= alt_scans.size() || alt_scans[c] == 0) return no_key;
    return ext(alt_scans[c]);
}

// Ctrl plus a character key, as the PC keyboard makes it.
Key ctrl_of(char32_t c)
{
    if (c >= 'a' && c <= 'z') return chr(static_cast<std::uint8_t>(c - 'a' + 1));
    if (c >= '@' && c <= '_')
        return c == '@' ? ext(scan::ctrl_2) : chr(static_cast<std::uint8_t>(c - '@'));
    switch (c) {
    case ' ':
    case '2': return ext(scan::ctrl_2);
    case '6': return chr(30);
    case '-': return chr(31);
    case 13: return chr(10);  // Ctrl+Enter, the line feed
    case 9: return ext(scan::ctrl_tab);
    default: return no_key;
    }
}

Key character(char32_t c)
{
    if (c == 0x7F) return chr(8);
    if (c < 0x20) return c == 0 ? ext(scan::ctrl_2) : chr(static_cast<std::uint8_t>(c));
    const auto code = cp437::code_of(c);
    return code ? chr(*code) : no_key;
}

// A character reported with its modifiers (xterm's modifyOtherKeys, the CSI u form).
Key character_with(char32_t c, Modifiers m)
{
    if (m.alt) return alt_of(c);
    if (m.ctrl) return ctrl_of(c);
    if (m.shift && c >= 'a' && c <= 'z')
        return chr(static_cast<std::uint8_t>(ascii_upper(static_cast<char>(c))));
    return character(c);
}

// ---- UTF-8 ---------------------------------------------------------------------------------

struct Decoded {
    char32_t c = 0;
    std::size_t size = 0;  // 0: more bytes are needed
};

// The character at the front of `bytes`; a byte that starts no valid UTF-8 sequence is read as
// Latin-1, which is what a terminal set to an 8-bit character set sends for an accented letter.
Decoded decode_utf8(std::string_view bytes, bool at_end)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t size = 0;
    char32_t c = 0;
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        c = lead & 0x07;
    } else {
        return {lead, 1};
    }
    for (std::size_t i = 1; i < size; ++i) {
        if (i >= bytes.size()) return at_end ? Decoded{lead, 1} : Decoded{};
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, size};
}

void emit(std::deque<Key>& keys, Key key)
{
    if (is_key(key)) keys.push_back(key);
}

struct Parameters {
    std::array<int, 4> values{};
    std::size_t count = 0;
    bool is_private = false;  // a leading < = > ?: answers and reports, never keys
    bool has_intermediate = false;

    [[nodiscard]] int at(std::size_t i, int otherwise) const
    {
        return i < count ? values[i] : otherwise;
    }
};

// OSC, DCS and APC: what follows is a string up to BEL or ESC \, never keys.
constexpr bool starts_string(char introducer)
{
    return introducer == ']' || introducer == 'P' || introducer == '_';
}

// Exactly `row;column`, both numbers from 1: the only shape an answer to the query has.
std::optional<CursorReport> position_of(std::string_view text)
{
    CursorReport report{0, 0};
    int* number = &report.row;
    for (char ch : text) {
        if (ch == ';' && number == &report.row && report.row != 0) {
            number = &report.column;
        } else if (ch >= '0' && ch <= '9' && *number < 100000) {
            *number = *number * 10 + (ch - '0');
        } else {
            return std::nullopt;
        }
    }
    if (number != &report.column || report.row < 1 || report.column < 1) return std::nullopt;
    return report;
}

Parameters parse_parameters(std::string_view text)
{
    Parameters p;
    std::size_t i = 0;
    if (!text.empty() && text[0] >= '<' && text[0] <= '?') {
        p.is_private = true;
        ++i;
    }
    bool in_sub_parameter = false;
    bool any = false;
    int value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (!in_sub_parameter && value < 100000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ':') {
            in_sub_parameter = true;  // sub-parameters (key alternates) add nothing here
        } else if (c == ';') {
            if (p.count < p.values.size()) p.values[p.count++] = value;
            value = 0;
            in_sub_parameter = false;
            any = true;
        } else if (c >= 0x20 && c <= 0x2F) {
            p.has_intermediate = true;
        }
    }
    if (any && p.count < p.values.size()) p.values[p.count++] = value;
    return p;
}

}  // namespace

std::size_t KeyDecoder::decode_csi(std::string_view bytes, std::size_t start, bool alt, bool at_end,
                                   std::deque<Key>& keys)
{
    const Modifiers prefix = alt ? alt_mod : Modifiers{};
    // An X10 mouse report: CSI M and three bytes of button and place, whatever they are.
    if (bytes[start] == 'M') {
        if (start + 4 > bytes.size()) return at_end ? bytes.size() : 0;
        return start + 4;
    }
    if (bytes[start] == '[') {
        if (start + 1 >= bytes.size()) return at_end ? bytes.size() : 0;
        const char final = bytes[start + 1];
        if (final >= 'A' && final <= 'E')
            emit(keys, forms[linux_function_keys[final - 'A']].with(prefix));
        return start + 2;
    }
    // rxvt ends its Shift forms with '$', which is otherwise an intermediate byte; no other
    // sequence a terminal sends as a key has one, only its private answers (CSI ? ... $ y).
    const bool private_answer = start < bytes.size() && bytes[start] >= '<' && bytes[start] <= '?';
    std::size_t i = start;
    for (; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 0x40 && c <= 0x7E) || (c == '$' && !private_answer)) break;
        if (c < 0x20 || c > 0x7E) return i;  // broken off: the byte starts something new
        if (i - start >= max_sequence) {
            skipping_ = true;
            return i;
        }
    }
    if (i == bytes.size()) return at_end ? bytes.size() : 0;
    const char final = bytes[i];
    // CSI n;m $ y reports a mode; the rxvt Shift form has nothing after its '$'.
    if (final == '$') {
        if (i + 1 == bytes.size() && !at_end) return 0;
        if (i + 1 < bytes.size() && bytes[i + 1] == 'y') return i + 2;
    }
    const std::size_t used = i + 1;
    const std::string_view parameters = bytes.substr(start, i - start);
    if (final == 'R' && reports_owed_ > 0) {
        if (const auto report = position_of(parameters)) {
            if (alt) emit(keys, chr(esc));  // an Esc typed just before the answer came
            --reports_owed_;
            if (reports_owed_ == 0 && expecting_report_) {
                report_ = report;
                expecting_report_ = false;
            }
            return used;
        }
    }
    if (final == 'n' && parameters == "0" && statuses_owed_ > 0) {
        // A question whose cursor report has not come by its status answer got none.
        --statuses_owed_;
        reports_owed_ = std::min(reports_owed_, statuses_owed_);
        if (statuses_owed_ == 0) expecting_report_ = false;
        return used;
    }
    const Parameters p = parse_parameters(parameters);
    if (p.is_private || p.has_intermediate) return used;

    if (final == 'u') {
        emit(keys, character_with(static_cast<char32_t>(p.at(0, 0)),
                                  from_parameter(p.at(1, 1)) | prefix));
        return used;
    }
    Modifiers implied;
    char table_final = final;
    switch (final) {
    case '$':
        implied = shift_mod;
        table_final = '~';
        break;
    case '^':
        implied = ctrl_mod;
        table_final = '~';
        break;
    case '@':
        implied = Modifiers{true, true, false};
        table_final = '~';
        break;
    default: break;
    }
    if (table_final == '~') {
        if (p.count == 0) return used;
        if (final == '~' && p.values[0] == 27 && p.count >= 3) {
            emit(keys, character_with(static_cast<char32_t>(p.values[2]),
                                      from_parameter(p.values[1]) | prefix));
            return used;
        }
        emit(keys, lookup('[', '~', p.values[0], from_parameter(p.at(1, 1)) | implied | prefix));
        return used;
    }
    // The letter forms: no parameter, or 1 followed by the modifier. A cursor report that
    // nobody asked for has another first number, or on row 1 a column no modifier has (the
    // columns 2 to 16 of row 1 cannot be told from Ctrl+F3 and its kin), and is swallowed.
    if (p.at(0, 1) != 1) return used;
    if (final == 'R' && p.count >= 2 && (p.values[1] < 2 || p.values[1] > 16)) return used;
    emit(keys, lookup('[', final, 1, from_parameter(p.at(1, 1)) | prefix));
    return used;
}

std::size_t KeyDecoder::decode_one(std::string_view bytes, bool at_end, std::deque<Key>& keys)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first != esc) {
        const Decoded d = decode_utf8(bytes, at_end);
        if (d.size != 0) emit(keys, character(d.c));
        return d.size;
    }
    if (bytes.size() < 2) {
        if (!at_end) return 0;
        emit(keys, chr(esc));
        return 1;
    }
    // ESC ESC before a sequence is how some terminals send Alt with a cursor or function key.
    bool alt = false;
    std::size_t at = 1;
    if (static_cast<unsigned char>(bytes[1]) == esc) {
        if (bytes.size() < 3) {
            if (!at_end) return 0;
            emit(keys, chr(esc));
            return 1;
        }
        if (bytes[2] != '[' && bytes[2] != 'O') {
            emit(keys, chr(esc));
            return 1;
        }
        alt = true;
        at = 2;
    }
    const char introducer = bytes[at];
    if (!alt && starts_string(introducer)) {
        in_string_ = true;
        string_introducer_ = introducer;
        string_empty_ = true;
        return 2;
    }
    const bool alone = bytes.size() == at + 1;
    if (introducer == '[' && !alone) return decode_csi(bytes, at + 1, alt, at_end, keys);
    if (introducer == 'O' && !alone) {
        std::size_t i = at + 1;
        int modifier = 0;
        // A run of digits of any length is swallowed; only a small value can be a modifier.
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
            if (modifier < 100000) modifier = modifier * 10 + (bytes[i] - '0');
        }
        if (i == bytes.size()) return at_end ? bytes.size() : 0;
        const Modifiers m = from_parameter(modifier) | (alt ? alt_mod : Modifiers{});
        emit(keys, lookup('O', bytes[i], 1, m));
        return i + 1;
    }
    if ((introducer == '[' || introducer == 'O') && !at_end) return 0;
    if (alt) {  // ESC ESC [ or ESC ESC O and nothing more
        emit(keys, chr(esc));
        return 1;
    }
    // Alt plus a key: the terminal sends Esc before it. A byte that makes no key with Alt
    // (Ctrl+C, à) was typed right after an Esc: Esc counts, and the byte is a key of its own.
    const Decoded d = decode_utf8(bytes.substr(1), at_end);
    if (d.size == 0) return 0;
    const Key with_alt = alt_of(d.c);
    if (!is_key(with_alt)) {
        emit(keys, chr(esc));
        return 1;
    }
    emit(keys, with_alt);
    return 1 + d.size;
}

std::size_t KeyDecoder::skip_overlong(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
    if (i < bytes.size()) {
        skipping_ = false;
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) ++i;
    }
    return i;
}

// Returns the bytes of the string used; 0 (still inside) when an ESC at the end may be the
// start of the terminator.
std::size_t KeyDecoder::skip_string(std::string_view bytes, bool at_end)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == bel) {
            in_string_ = false;
            return i + 1;
        }
        if (c == esc) {
            if (i + 1 == bytes.size()) {
                if (!at_end) return i;
                in_string_ = false;
                return i + 1;
            }
            // ESC \ ends the string; any other ESC breaks it off and starts something new.
            in_string_ = false;
            return bytes[i + 1] == '\\' ? i + 2 : i;
        }
        string_empty_ = false;
    }
    return bytes.size();
}

void KeyDecoder::feed(std::string_view bytes, std::deque<Key>& keys)
{
    waiting_.append(bytes);
    std::size_t start = 0;
    while (start < waiting_.size()) {
        if (skipping_) {
            start += skip_overlong(std::string_view(waiting_).substr(start));
            continue;
        }
        if (in_string_) {
            const std::size_t used = skip_string(std::string_view(waiting_).substr(start), false);
            if (used == 0 && in_string_) break;
            start += used;
            continue;
        }
        const std::size_t used = decode_one(std::string_view(waiting_).substr(start), false, keys);
        if (used == 0) break;
        start += used;
    }
    waiting_.erase(0, start);
}

void KeyDecoder::resolve(std::deque<Key>& keys)
{
    std::size_t start = 0;
    while (start < waiting_.size()) {
        const std::string_view rest = std::string_view(waiting_).substr(start);
        start += in_string_ ? skip_string(rest, true) : decode_one(rest, true, keys);
    }
    // Nothing came after ESC ] or ESC P: Alt and the key, pressed alone.
    if (in_string_ && string_empty_)
        emit(keys, alt_of(static_cast<unsigned char>(string_introducer_)));
    in_string_ = false;
    waiting_.clear();
    skipping_ = false;
}

void KeyDecoder::expect_cursor_report()
{
    report_.reset();
    expecting_report_ = true;
    ++reports_owed_;
    ++statuses_owed_;
}

void KeyDecoder::stop_expecting_cursor_report()
{
    report_.reset();
    expecting_report_ = false;
}

std::optional<CursorReport> KeyDecoder::take_cursor_report()
{
    auto report = report_;
    report_.reset();
    return report;
}

}  // namespace stratto
