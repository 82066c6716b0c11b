// SPDX-License-Identifier: MIT
#include "text/cp437.h"

#include <algorithm>
#include <utility>

namespace stratto::cp437 {

namespace {

// Glyphs sorted by code point, each with its code: the reverse table, built at compile time.
constexpr auto by_code_point = [] {
    // Code 0 is left out, which makes 255 entries: code n goes to slot n - 1.
    std::array<std::pair<char32_t, std::uint8_t>, 255> table{};
    for (std::size_t code = 1; code < 256; ++code) {
        table[code - 1] = {glyphs[code], static_cast<std::uint8_t>(code)};
    }
    // Pairs order by code point first, as the binary search in code_of and the neighbour check
    // below both need.
    std::sort(table.begin(), table.end());
    return table;
}();

// After the sort equal code points stand side by side, so comparing neighbours finds them; of two
// such codes, code_of would only return the lower.
static_assert(std::adjacent_find(by_code_point.begin(), by_code_point.end(),
                                 [](auto a, auto b) { return a.first == b.first; }) ==
                  by_code_point.end(),
              "every glyph but the blank of code 0 belongs to one code");

}  // namespace

// Characters below 0x80 are their own codes and skip the search, so 'A' gives 65; zero and a
// character without a glyph give nothing.
std::optional<std::uint8_t> code_of(char32_t c)
{
    if (c < 0x80)
        return c == 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(c));
    const auto* found =
        std::lower_bound(by_code_point.begin(), by_code_point.end(), c,
                         [](const auto& entry, char32_t value) { return entry.first < value; });
    if (found == by_code_point.end() || found->first != c) return std::nullopt;
    return found->second;
}

std::string linux_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be signed; the unsigned value keeps bytes from 0x80 up positive for the
        // comparison and the index.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x80) out += utf8[code].view();
        else
            out += c;
    }
    return out;
}

namespace {

// The defaults are the answer for bad input: size 1 makes from_utf8 drop one byte and try again at
// the next.
struct Decoded {
    char32_t c = 0;
    std::size_t size = 1;
    bool valid = false;
};

// The character at the front of `bytes`, which is not empty; overlong forms, surrogates and
// code points past U+10FFFF are no characters.
Decoded decode_utf8(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t size = 0;
    char32_t c = 0;
    // The lowest code point that needs this many bytes: E0 80 80 decodes to 0, below 0x800, and is
    // refused.
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        c = lead & 0x1FU;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        c = lead & 0x0FU;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        c = lead & 0x07U;
        least = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() < size) return {};
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0U) != 0x80U) return {};
        // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        c = (c << 6U) | (next & 0x3FU);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, size, true};
}

}  // namespace

// Puts one '?' for a character without a code but one for each undecodable byte, so a cut-off E2
// 82 gives two.
Text from_utf8(std::string_view bytes)
{
    Text text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded d = decode_utf8(bytes);
        bytes.remove_prefix(d.size);
        // A control would act on the screen and in redirected output instead of showing.
        const bool control = d.c < 0x20 || d.c == 0x7F;
        const auto code = d.valid && !control ? code_of(d.c) : std::nullopt;
        text.push_back(static_cast<char>(code.value_or('?')));
    }
    return text;
}

}  // namespace stratto::cp437
