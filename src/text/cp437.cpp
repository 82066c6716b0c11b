// SPDX-License-Identifier: MIT
#include "text/cp437.h"

#include <algorithm>
#include <utility>

namespace stratto::cp437 {

namespace {

// Glyphs sorted by code point, each with its code: the reverse table, built at compile time.
constexpr auto by_code_point = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 255> table{};
    for (std::size_t code = 1; code < 256; ++code) {
        table[code - 1] = {glyphs[code], static_cast<std::uint8_t>(code)};
    }
    std::sort(table.begin(), table.end());
    return table;
}();

static_assert(std::adjacent_find(by_code_point.begin(), by_code_point.end(),
                                 [](auto a, auto b) { return a.first == b.first; }) ==
                  by_code_point.end(),
              "every glyph but the blank of code 0 belongs to one code");

}  // namespace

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
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x80) out += utf8[code].view();
        else
            out += c;
    }
    return out;
}

}  // namespace stratto::cp437
