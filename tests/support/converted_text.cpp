// SPDX-License-Identifier: MIT
#include "support/converted_text.h"

namespace stratto::test {

namespace {

// The line ends rewritten first, so that only CRs end lines: a CR LF is one CR, and every other
// LF is a CR of its own.
std::string with_returns_only(std::string_view source)
{
    std::string rewritten;
    for (std::size_t at = 0; at < source.size(); ++at) {
        if (source[at] == '\n') {
            if (at == 0 || source[at - 1] != '\r') rewritten += '\r';
        } else {
            rewritten += source[at];
        }
    }
    return rewritten;
}

}  // namespace

std::string converted_text(std::string_view source, bool line_feeds, std::string_view line_end)
{
    const std::string bytes = line_feeds ? with_returns_only(source) : std::string(source);
    std::string text;
    std::string line;
    const auto end_line = [&] {
        text += line;
        text += line_end;
        line.clear();
    };
    for (const char byte : bytes) {
        // A full line ends at the byte after its 79th character, whichever that byte is.
        if (line.size() == 79 || byte == '\r') end_line();
        if (byte >= ' ' && byte <= '~') line += byte;
    }
    if (!line.empty()) end_line();
    return text;
}

}  // namespace stratto::test
