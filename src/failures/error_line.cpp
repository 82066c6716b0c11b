// SPDX-License-Identifier: MIT
#include "failures/error_line.h"

#include <cstddef>
#include <cstring>

namespace stratto {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The length of the well-formed UTF-8 character at `at`, 0 when none starts there. C1
// controls (U+0080 to U+009F) count as no character: a terminal acts on them too.
std::size_t character_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;   // the range of the second byte, which rules out overlong forms,
    unsigned char high = 0xBF;  // surrogates and code points past U+10FFFF
    if (lead == 0xC2) {
        length = 2;
        low = 0xA0;
    } else if (lead > 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = at + 2; i < at + length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

bool needs_quotes(std::string_view name)
{
    // A blank at either end would read as part of the line around the name.
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return true;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = character_length(name, at);
        if (length == 0 || (length == 1 && is_control(static_cast<unsigned char>(name[at]))))
            return true;
        at += length;
    }
    return false;
}

// The escape a $'...' quote understands for `byte`: a letter where bash has one, else three
// octal digits.
void append_escape(std::string& out, unsigned char byte)
{
    constexpr std::string_view letters = "abtnvfr";  // bytes 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += letters[byte - 7];
        return;
    }
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string shell_quoted(std::string_view text)
{
    // Everything in single quotes, which keep every byte but the quote itself ('\'' puts one
    // in); what a terminal would act on goes in a $'...' quote of its own.
    std::string out = "'";
    bool escaping = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_length(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        if (length == 0 || (length == 1 && is_control(lead))) {
            if (!escaping) out += "'$'";
            escaping = true;
            // A C1 control is two bytes, each escaped; a byte of no character is one.
            const bool c1 = lead == 0xC2 && at + 1 < text.size() &&
                            static_cast<unsigned char>(text[at + 1]) <= 0x9F &&
                            static_cast<unsigned char>(text[at + 1]) >= 0x80;
            const std::size_t bytes = c1 ? 2 : 1;
            for (std::size_t i = at; i < at + bytes; ++i)
                append_escape(out, static_cast<unsigned char>(text[i]));
            at += bytes;
            continue;
        }
        // A quote ends a $'...' quote by itself; anything else needs a new single quote.
        if (lead == '\'') {
            out += "'\\''";
        } else {
            if (escaping) out += "''";
            out.append(text.substr(at, length));
        }
        escaping = false;
        at += length;
    }
    out += '\'';
    return out;
}

std::string name_on_error_line(std::string_view name)
{
    return needs_quotes(name) ? shell_quoted(name) : std::string(name);
}

std::string error_line(const FailureCause& cause)
{
    std::string line = "stratto: " + name_on_error_line(cause.what) + ": " + cause.reason;
    if (cause.error != 0) {
        if (!cause.reason.empty()) line += ": ";
        line += std::strerror(cause.error);
    }
    line += '\n';
    return line;
}

std::string usage_error_lines(std::string_view error)
{
    std::string lines = "stratto: ";
    lines += error;
    lines += "\nTry 'stratto --help'.\n";
    return lines;
}

FailureCause unknown_cause(FailureCode code)
{
    return {"failure " + std::to_string(code), "no cause told", 0};
}

}  // namespace stratto
