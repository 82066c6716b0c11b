// SPDX-License-Identifier: MIT
#include "rules/numeric_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>

#include "failures/failure.h"
#include "text/text.h"

namespace stratto {
namespace {

// At most this many characters take part in a number, counted from its first character.
constexpr std::size_t window_length = 255;
// Significant decimal digits held exactly; later ones only count for the magnitude.
constexpr int held_digits = 18;
// Beyond this, an exponent decides nothing more: the magnitude is far outside the double range.
constexpr long exponent_limit = 1'000'000;

// Why a number is refused, for standard error; the caller adds what the number was for.
constexpr std::string_view too_large = "too large";
constexpr std::string_view suffix_mismatch = "does not fit its type suffix";

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Blanks that the decimal form ignores wherever they stand (carriage return included, unlike
// the blanks skipped before the form is chosen).
constexpr bool is_inner_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the characters of one number; the end of the window reads as a byte 0, like the end
// of the text.
class Reader {
public:
    Reader(std::string_view text, std::size_t start)
        : chars_(text.substr(std::min(start, text.size()), window_length))
    {}

    [[nodiscard]] char peek() const { return at_ < chars_.size() ? chars_[at_] : '\0'; }
    void take() { ++at_; }
    // The next character that is not an ignored blank.
    [[nodiscard]] char peek_past_blanks()
    {
        while (is_inner_blank(peek())) take();
        return peek();
    }

private:
    std::string_view chars_;
    std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Decimal form

struct DecimalNumber {
    bool negative = false;
    std::uint64_t significand = 0;  // the first significant digits, at most 18 of them
    int significand_digits = 0;
    int scale = 0;      // power of ten the significand stands at, from the point and dropped digits
    long exponent = 0;  // as written, clamped to +-exponent_limit
    bool has_point = false;
    bool has_exponent_letter = false;
};

DecimalNumber read_decimal(Reader& reader)
{
    DecimalNumber number;
    char c = reader.peek_past_blanks();
    if (c == '+' || c == '-') {
        number.negative = c == '-';
        reader.take();
    }
    for (;;) {
        c = reader.peek_past_blanks();
        if (c == '.' && !number.has_point) {
            number.has_point = true;
        } else if (is_digit(c)) {
            const int digit = c - '0';
            if (number.significand == 0 && digit == 0) {
                if (number.has_point)
                    --number.scale;  // a leading zero is not significant, but holds a place
            } else if (number.significand_digits < held_digits) {
                number.significand = number.significand * 10 + static_cast<std::uint64_t>(digit);
                ++number.significand_digits;
                if (number.has_point) --number.scale;
            } else if (!number.has_point) {
                ++number.scale;  // dropped, not rounded, but it still makes the number longer
            }
        } else {
            break;
        }
        reader.take();
    }
    c = ascii_upper(reader.peek_past_blanks());
    if (c == 'E' || c == 'D') {
        number.has_exponent_letter = true;
        reader.take();
        bool negative_exponent = false;
        c = reader.peek_past_blanks();
        if (c == '+' || c == '-') {
            negative_exponent = c == '-';
            reader.take();
        }
        while (is_digit(c = reader.peek_past_blanks())) {
            number.exponent = std::min(number.exponent * 10 + (c - '0'), exponent_limit);
            reader.take();
        }
        if (negative_exponent) number.exponent = -number.exponent;
    }
    return number;
}

// The double nearest significand * 10^power (ties to even); the significand is not 0.
double nearest_double(std::uint64_t significand, int significand_digits, long power)
{
    // The magnitude lies below 10^top and at or above 10^(top - 1).
    const long top = significand_digits + power;
    if (top > 309) raise_failure(failure::overflow, {}, too_large);  // at least 10^309
    if (top < -330) return 0.0;  // below half the smallest subnormal, 4.9E-324
    // Room for 18 digits, 'e' and an exponent of a few digits.
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, "%llue%ld",
                                     static_cast<unsigned long long>(significand), power);
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(buffer, buffer + length, value);
    // Out of range is both a magnitude of 2^1024 - 2^970 or more and one that rounds to 0;
    // the two lie some 600 decades apart.
    if (error == std::errc::result_out_of_range) {
        if (top > 0) raise_failure(failure::overflow, {}, too_large);
        return 0.0;
    }
    return value;
}

// Whether the decimal number is a whole number without point or exponent letter in low..high.
bool is_integer_in(const DecimalNumber& number, std::int64_t low, std::int64_t high)
{
    if (number.has_point || number.has_exponent_letter) return false;
    if (number.significand == 0) return true;
    if (number.significand_digits + number.scale > 10) return false;  // far beyond 32 bits
    std::int64_t value = static_cast<std::int64_t>(number.significand);
    for (int i = 0; i < number.scale; ++i) value *= 10;
    if (number.negative) value = -value;
    return value >= low && value <= high;
}

double decimal_value(std::string_view text, std::size_t start)
{
    Reader reader(text, start);
    const DecimalNumber number = read_decimal(reader);
    double value = 0.0;
    if (number.significand != 0) {
        value = nearest_double(number.significand, number.significand_digits,
                               number.scale + number.exponent);
        // Applied after rounding, and never to a zero: there is no negative zero.
        if (number.negative && value != 0.0) value = -value;
    }
    switch (reader.peek_past_blanks()) {
    case '%':
        if (!is_integer_in(number, std::numeric_limits<std::int16_t>::min(),
                           std::numeric_limits<std::int16_t>::max()))
            raise_failure(failure::type_mismatch, {}, suffix_mismatch);
        break;
    case '&':
        if (!is_integer_in(number, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max()))
            raise_failure(failure::type_mismatch, {}, suffix_mismatch);
        break;
    default:  // '!', '#' and anything else change nothing
        break;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal and octal forms

// The value of `c` as a digit of `base`, or -1.
int digit_value(char c, unsigned base)
{
    c = ascii_upper(c);
    int value = -1;
    if (is_digit(c)) value = c - '0';
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// `ampersand` is where the '&' stands. No blanks are ignored in these forms.
double radix_value(std::string_view text, std::size_t ampersand)
{
    const std::size_t after = ampersand + 1;
    const char letter = after < text.size() ? ascii_upper(text[after]) : '\0';
    unsigned base = 8;
    std::size_t start = after;  // any other character is already the first digit: "&17" is octal
    if (letter == 'H' || letter == 'O') {
        base = letter == 'H' ? 16 : 8;
        start = after + 1;
    }
    Reader reader(text, start);
    bool negative = false;
    if (reader.peek() == '+' || reader.peek() == '-') {
        negative = reader.peek() == '-';
        reader.take();
    }
    std::uint32_t magnitude = 0;
    for (int digit; (digit = digit_value(reader.peek(), base)) >= 0; reader.take()) {
        // The scan ends quietly at the first digit that would carry the number past 32 bits.
        if (magnitude >
            (std::numeric_limits<std::uint32_t>::max() - static_cast<unsigned>(digit)) / base)
            break;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
    const char suffix = reader.peek();
    // A number that fits in 16 bits is read as a 16-bit integer unless '&' asks for 32.
    const std::int32_t value = (bits >> 16) == 0 && suffix != '&' ? static_cast<std::int16_t>(bits)
                                                                  : static_cast<std::int32_t>(bits);
    if (suffix == '%' && (value < std::numeric_limits<std::int16_t>::min() ||
                          value > std::numeric_limits<std::int16_t>::max()))
        raise_failure(failure::type_mismatch, {}, suffix_mismatch);
    if (suffix == '&') {
        // Judged on the written magnitude, not on its 32-bit reading: "&HFFFFFFFF&" is too large.
        const std::int64_t written = negative ? -static_cast<std::int64_t>(magnitude) : magnitude;
        if (written < std::numeric_limits<std::int32_t>::min() ||
            written > std::numeric_limits<std::int32_t>::max())
            raise_failure(failure::type_mismatch, {}, suffix_mismatch);
    }
    return value;
}

}  // namespace

double numeric_value(const Text& text)
{
    std::string_view chars = text;
    chars = chars.substr(0, chars.find('\0'));  // a byte 0 ends the text
    const std::size_t start = chars.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) return 0.0;
    return chars[start] == '&' ? radix_value(chars, start) : decimal_value(chars, start);
}

float narrow_to_single(double value)
{
    // 2^128 - 2^103: halfway between the largest single and 2^128, and a tie rounds up to it.
    constexpr double overflow_threshold = 0x1.ffffffp+127;
    const double magnitude = std::fabs(value);
    if (magnitude >= overflow_threshold) raise_failure(failure::overflow, {}, too_large);
    if (magnitude > std::numeric_limits<float>::max())
        return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(value));
    const float narrowed = static_cast<float>(value);
    return narrowed == 0.0f ? 0.0f : narrowed;
}

}  // namespace stratto
