// SPDX-License-Identifier: MIT
#include "rules/numeric_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace stratto::test {
namespace {

using namespace std::string_literals;

constexpr double dbl_max = std::numeric_limits<double>::max();
constexpr double dbl_tiny = std::numeric_limits<double>::denorm_min();
constexpr float flt_max = std::numeric_limits<float>::max();

// Printable form of a text for failure messages: blanks and bytes outside ASCII made visible.
std::string shown(const Text& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 33 && c <= 126) {
            out += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return "\"" + out + "\"";
}

// What a reading gave: a value, or the failure code it raised.
struct Outcome {
    double value = 0.0;
    FailureCode failure = 0;
};

Outcome read(const Text& text)
{
    try {
        return {numeric_value(text), 0};
    } catch (const Failure& f) {
        return {0.0, f.code()};
    }
}

// Equal down to the sign of a zero.
bool same_double(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct ReadingCase {
    Text text;
    double expected = 0.0;
    FailureCode failure = 0;
};

constexpr FailureCode overflow = failure::overflow;
constexpr FailureCode mismatch = failure::type_mismatch;

const std::vector<ReadingCase>& reading_cases()
{
    static const std::vector<ReadingCase> cases = {
        // No number at all, and the choice of form.
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"-", 0},
        {"-0", 0},
        {"-0.000", 0},
        {"-0E5", 0},
        {" 12", 12},
        {"\t\n 12", 12},
        {"\r12", 12},  // not skipped before the form is chosen, but ignored inside the decimal form
        {"\xC9"
         "5",
         0},
        {"5\xC9", 5},
        // Blanks inside the decimal form, signs and points.
        {"1 2 3", 123},
        {"1\t2\r3\n4", 1234},
        {"- 1 . 5", -1.5},
        {"+7", 7},
        {"--1", 0},
        {"+-1", 0},
        {"12abc", 12},
        {"1,5", 1},
        {"1.2.3", 1.2},
        {".5", 0.5},
        {"5.", 5},
        {"5.5", 5.5},
        {".", 0},
        // Exponents.
        {"1e3", 1000},
        {"1 E 3", 1000},
        {"1D-2", 0.01},
        {"1d2", 100},
        {"1E", 1},
        {"1E+", 1},
        {"E5", 0},
        {"-.E3", 0},
        {"1.5+3", 1.5},
        {"1E3.5", 1000},
        {"1E3E4", 1000},
        {"2.5E-1", 0.25},
        {"1 e - 0 3", 0.001},
        {"1E0000000000000000000000000000002", 100},
        // Leading zeros and the 18 held digits: later digits are dropped, never rounded in.
        {"000123", 123},
        {"0.000123", 0.000123},
        {"00.0012345678901234567899", 0.00123456789012345678},
        {"1234567890123456789", 1234567890123456780.0},
        {"100000000000000000019", 1E20},
        {"12345678901234567890123.5", 1.23456789012345678E22},
        {"1.000000000000000111", 1.0},  // the 19th digit would carry it past the midpoint 1 + 2^-53
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000012", 1.0000000000000002},
        {"9007199254740993", 9007199254740992.0},  // a tie, to even
        {"9007199254740995", 9007199254740996.0},
        // Range of the double.
        {"1E308", 1E308},
        {"1E309", 0, overflow},
        {"-1E309", 0, overflow},
        {"1.7976931348623157E308", dbl_max},
        {"-1.7976931348623157E308", -dbl_max},
        {"1.7976931348623158E308", dbl_max},                     // just below 2^1024 - 2^970
        {"1.79769313486231580793728971405303415E308", dbl_max},  // so are its first 18 digits
        {"1.79769313486231581E308", 0, overflow},
        {"179769313486231581E291", 0, overflow},
        {"0.0000000001E318", 1E308},
        {"1000000000000000000000000E-330", 1E-306},
        {"1E99999", 0, overflow},
        {"1E99999999999999999999999999", 0, overflow},
        {"1E-400", 0},
        {"-1E-400", 0},
        {"1E-99999", 0},
        {"1E-99999999999999999999999999", 0},
        {"0E99999", 0},
        {"." + std::string(240, '0') + "1E500", 1E259},  // a long exponent meets a long significand
        {"1" + std::string(236, '0') + "E-500", 1E-264},
        {"1E-320", 1E-320},
        {"5E-324", dbl_tiny},
        {"-5E-324", -dbl_tiny},
        {"2.47032822920623273E-324", dbl_tiny},
        {"2.47032822920623272E-324", 0},  // below half the smallest subnormal
        {"-2E-324", 0},
        // Type suffixes.
        {"12%", 12},
        {"12 %", 12},
        {"12%x", 12},
        {"-32768%", -32768},
        {"32767%", 32767},
        {"000000000000000000000000032767%", 32767},
        {"32768%", 0, mismatch},
        {"40000%", 0, mismatch},
        {"1.5%", 0, mismatch},
        {"12.%", 0, mismatch},
        {"1E2%", 0, mismatch},
        {"%", 0},
        {"40000&", 40000},
        {"2147483647&", 2147483647},
        {"-2147483648&", -2147483648.0},
        {"2147483648&", 0, mismatch},
        {"-2147483649&", 0, mismatch},
        {"99999999999&", 0, mismatch},
        {"1.5&", 0, mismatch},
        {"1E400%", 0, overflow},  // the value is read before its suffix is judged
        {"1.5!", 1.5},
        {"1.1!", 1.1},
        {"7#", 7},
        {"-&H10", 0},
        // Hexadecimal and octal.
        {"&H10", 16},
        {" &H10", 16},
        {"&h1f", 31},
        {"&O17", 15},
        {"&o17", 15},
        {"&17", 15},
        {"&-1", -1},
        {"&8", 0},
        {"&H", 0},
        {"&", 0},
        {"&HG", 0},
        {"&O18", 1},
        {"&H1 0", 1},
        {"&H 10", 0},
        {"& H10", 0},
        {"&H+10", 16},
        {"&HFFFF", -1},
        {"&H8000", -32768},
        {"&H7FFF", 32767},
        {"&HFFFF&", 65535},
        {"&H10000", 65536},
        {"&HFFFFFFFF", -1},
        {"&H80000000", -2147483648.0},
        {"&H7FFFFFFF", 2147483647},
        {"&H-1", -1},
        {"&H-0", 0},
        {"&H-FFFF", -65535},
        {"&HFFFFFFFF&", 0, mismatch},
        {"&H80000000&", 0, mismatch},
        {"&H-80000000&", -2147483648.0},
        {"&H7FFFFFFF&", 2147483647},
        {"&H&", 0},
        {"&H10%", 16},
        {"&HFFFF%", -1},
        {"&H10000%", 0, mismatch},
        {"&H-8000%", -32768},
        {"&H-8001%", 0, mismatch},
        {"&H10!", 16},
        {"&H10#", 16},
        // Digits beyond 32 bits: the scan stops at the first digit that does not fit.
        {"&H123456789", 0x12345678},
        {"&H123456789&", 0x12345678},
        {"&HFFFFFFFF0", -1},
        {"&H000000000123", 0x123},
        {"&O37777777777", -1},
        {"&O40000000000", 0x20000000},
        // A byte 0 ends the text.
        {"12\0"
         "34"s,
         12},
        {"\0"
         "12"s,
         0},
        {"  \0 5"s, 0},
        {"&H1\0"
         "0"s,
         1},
        // The 255-character window, counted from the first character of the number.
        {std::string(300, '1'), 111111111111111111E237},
        {std::string(255, '1') + "E1", 111111111111111111E237},
        {std::string(254, '1') + "E1", 111111111111111111E236},  // the letter is the last one read
        {std::string(100, ' ') + std::string(255, '1'), 111111111111111111E237},
        {"1" + std::string(254, ' ') + "2", 1},
        {"40000" + std::string(250, ' ') + "%", 40000},
        {"40000" + std::string(249, ' ') + "%", 0, mismatch},
        {"&H" + std::string(255, '0') + "1", 0},
        {"&H" + std::string(254, '0') + "1", 1},
        {"&" + std::string(255, '0') + "1", 0},
    };
    return cases;
}

TEST(NumericValue, ReadsEveryForm)
{
    for (const ReadingCase& c : reading_cases()) {
        SCOPED_TRACE(shown(c.text));
        const Outcome got = read(c.text);
        EXPECT_EQ(got.failure, c.failure);
        if (c.failure == 0) {
            EXPECT_TRUE(same_double(got.value, c.expected))
                << "got " << got.value << ", expected " << c.expected;
        }
    }
}

struct NarrowingCase {
    double value;
    float expected = 0.0f;
    FailureCode failure = 0;
};

TEST(NarrowToSingle, RoundsToNearestAndFailsBeyondTheLargest)
{
    const double threshold = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const NarrowingCase cases[] = {
        {3.4E38, 3.4E38f},
        {1E39, 0, overflow},
        {-1E39, 0, overflow},
        {threshold, 0, overflow},
        {-threshold, 0, overflow},
        {std::nextafter(threshold, 0.0), flt_max},
        {-std::nextafter(threshold, 0.0), -flt_max},
        {flt_max, flt_max},
        {dbl_max, 0, overflow},
        {1E-50, 0.0f},
        {-1E-50, 0.0f},  // no negative zero here either
        {2.9999999, 3.0f},
        {12, 12.0f},
        {0, 0.0f},
        {1 + std::ldexp(1.0, -24), 1.0f},                           // a tie, to even
        {1 + 3 * std::ldexp(1.0, -24), 1 + std::ldexp(1.0f, -22)},  // a tie, to even
        {std::ldexp(1.0, -150), 0.0f},                              // half the smallest subnormal
        {std::nextafter(std::ldexp(1.0, -150), 1.0), std::numeric_limits<float>::denorm_min()},
        {1E-40, 1E-40f},
    };
    for (const NarrowingCase& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            const float got = narrow_to_single(c.value);
            EXPECT_EQ(c.failure, 0);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.expected))
                << got;
        } catch (const Failure& f) {
            EXPECT_EQ(f.code(), c.failure);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The decimal form against a slow reference in exact arithmetic.

// Natural numbers of any size, only as far as comparing d * 10^a with m * 2^b needs.
class BigNat {
public:
    explicit BigNat(std::uint64_t value)
    {
        limbs_.push_back(static_cast<std::uint32_t>(value));
        limbs_.push_back(static_cast<std::uint32_t>(value >> 32));
        trim();
    }
    void multiply(std::uint32_t factor)
    {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
        trim();
    }
    void multiply_by_power_of_ten(long n)
    {
        for (; n >= 9; n -= 9) multiply(1'000'000'000);
        for (; n > 0; --n) multiply(10);
    }
    void multiply_by_power_of_two(long n)
    {
        if (limbs_.empty()) return;
        limbs_.insert(limbs_.begin(), static_cast<std::size_t>(n / 32), 0);
        multiply(std::uint32_t{1} << (n % 32));
    }
    friend std::strong_ordering operator<=>(const BigNat& a, const BigNat& b)
    {
        if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
        for (std::size_t i = a.limbs_.size(); i-- > 0;)
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
        return std::strong_ordering::equal;
    }

private:
    void trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }
    std::vector<std::uint32_t> limbs_;  // least significant first, no zero at the top
};

struct DecimalRational {  // digits * 10^power
    std::uint64_t digits;
    long power;
};

struct BinaryRational {  // mantissa * 2^power
    std::uint64_t mantissa;
    long power;
};

std::strong_ordering compare(const DecimalRational& d, const BinaryRational& b)
{
    BigNat left(d.digits);
    BigNat right(b.mantissa);
    if (d.power >= 0) left.multiply_by_power_of_ten(d.power);
    else
        right.multiply_by_power_of_ten(-d.power);
    if (b.power >= 0) right.multiply_by_power_of_two(b.power);
    else
        left.multiply_by_power_of_two(-b.power);
    return left <=> right;
}

BinaryRational exact(double x)
{  // x finite, not negative
    if (x == 0) return {0, 0};
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    return {static_cast<std::uint64_t>(std::ldexp(fraction, 53)), exponent - 53L};
}

BinaryRational halfway(BinaryRational a, BinaryRational b)
{
    if (a.mantissa == 0) return {b.mantissa, b.power - 1};
    const long low = std::min(a.power, b.power);
    return {(a.mantissa << (a.power - low)) + (b.mantissa << (b.power - low)), low - 1};
}

BinaryRational next_up(double x)
{
    if (x == dbl_max) return {1, 1024};
    return exact(std::nextafter(x, std::numeric_limits<double>::infinity()));
}

// What the reference demands of a reading, given the exact magnitude the rules define.
// Returns an explanation when `got` is wrong, nothing when it is right.
std::optional<std::string> judge(std::optional<DecimalRational> magnitude, bool negative,
                                 const Outcome& got)
{
    const BinaryRational overflow_threshold = halfway(exact(dbl_max), {1, 1024});
    if (!magnitude) {  // no significant digit at all
        if (got.failure != 0 || !same_double(got.value, 0.0)) return "expected +0";
        return std::nullopt;
    }
    const long top = static_cast<long>(std::to_string(magnitude->digits).size()) + magnitude->power;
    bool overflows = false;
    if (top > 400) overflows = true;  // 10^399 and more
    else if (top >= -400)
        overflows = compare(*magnitude, overflow_threshold) >= 0;
    if (overflows) {
        if (got.failure != failure::overflow) return "expected failure 6";
        return std::nullopt;
    }
    if (got.failure != 0) return "expected no failure";
    if (!std::isfinite(got.value)) return "not finite";
    if (got.value == 0 && std::signbit(got.value)) return "negative zero";
    const double candidate = std::fabs(got.value);
    if (candidate != 0 && std::signbit(got.value) != negative) return "wrong sign";
    if (top < -400) {  // below 10^-400
        if (candidate != 0) return "expected 0";
        return std::nullopt;
    }
    const bool even = (std::bit_cast<std::uint64_t>(candidate) & 1) == 0;
    if (candidate != 0) {
        const BinaryRational below =
            halfway(exact(std::nextafter(candidate, 0.0)), exact(candidate));
        const auto order = compare(*magnitude, below);
        if (order < 0 || (order == 0 && !even)) return "not the nearest double (too large)";
    }
    const BinaryRational above = halfway(exact(candidate), next_up(candidate));
    const auto order = compare(*magnitude, above);
    if (order > 0 || (order == 0 && !even)) return "not the nearest double (too small)";
    return std::nullopt;
}

// A decimal number as written, before it becomes text.
struct WrittenDecimal {
    bool negative = false;
    std::string digits;                     // every significand digit, leading zeros included
    std::size_t point = std::string::npos;  // digits before the point, when there is one
    bool has_letter = false;
    bool negative_exponent = false;
    std::string exponent_digits;

    // The magnitude straight from the rules: every significant digit after the 18th becomes 0.
    [[nodiscard]] std::optional<DecimalRational> magnitude() const
    {
        const std::size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos) return std::nullopt;
        const std::string significant = digits.substr(first);
        const std::string held = significant.substr(0, 18);
        long exponent = 0;
        for (const char c : exponent_digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000L);
        if (negative_exponent) exponent = -exponent;
        const long after_point =
            point == std::string::npos ? 0 : static_cast<long>(digits.size() - point);
        return DecimalRational{std::stoull(held),
                               exponent - after_point +
                                   static_cast<long>(significant.size() - held.size())};
    }
};

class DecimalGenerator {
public:
    explicit DecimalGenerator(std::uint64_t seed) : random_(seed) {}

    WrittenDecimal number()
    {
        WrittenDecimal n;
        const int sign = pick(0, 3);
        n.negative = sign == 1;
        long exponent = 0;
        switch (pick(0, 5)) {
        case 0:
            n.digits = random_digits(pick(0, 25));
            exponent = interesting_exponent(n.digits.size());
            break;
        case 1:
            n.digits = random_digits(pick(19, 45));
            exponent = interesting_exponent(n.digits.size());
            break;
        case 2:
            n.digits = std::string(static_cast<std::size_t>(pick(1, 30)), '0') +
                       random_digits(pick(0, 25));
            n.point = static_cast<std::size_t>(pick(0, 3));
            exponent = interesting_exponent(n.digits.size());
            break;
        case 3: {  // halfway between two doubles, exactly: ties to even
            const int binade = pick(53, 58);
            const std::uint64_t step = std::uint64_t{1} << (binade - 52);
            const std::uint64_t j = std::uniform_int_distribution<std::uint64_t>(
                0, (std::uint64_t{1} << 52) - 1)(random_);
            n.digits = std::to_string((std::uint64_t{1} << binade) + j * step + step / 2);
            if (pick(0, 3) == 0) n.digits += random_digits(pick(1, 4));
            break;
        }
        case 4:  // just below or above the largest double's rounding edge
            n.digits = std::string(edge_prefixes[pick(0, 2)]) + random_digits(pick(0, 20));
            n.point = 1;
            exponent = 308;
            break;
        default:  // around the smallest subnormal and half of it
            n.digits = std::string(edge_prefixes[pick(3, 5)]) + random_digits(pick(0, 20));
            n.point = 1;
            exponent = -324 + pick(-1, 1);
            break;
        }
        if (n.point == std::string::npos && pick(0, 2) == 0)
            n.point = static_cast<std::size_t>(pick(0, static_cast<int>(n.digits.size())));
        if (n.point != std::string::npos && n.point > n.digits.size()) n.point = n.digits.size();
        // Keep the value where the point moved it, mostly, by moving the exponent along.
        if (n.point != std::string::npos && pick(0, 3) != 0)
            exponent += static_cast<long>(n.digits.size() - n.point);
        n.has_letter = exponent != 0 || pick(0, 4) == 0;
        if (n.has_letter) {
            n.negative_exponent = exponent < 0;
            if (exponent != 0 || pick(0, 1) == 0)
                n.exponent_digits = std::to_string(std::labs(exponent));
            if (pick(0, 7) == 0)
                n.exponent_digits.insert(0, static_cast<std::size_t>(pick(1, 20)), '0');
            if (pick(0, 30) == 0)
                n.exponent_digits = "1" + random_digits(pick(5, 25));  // far out of range
        }
        return n;
    }

    // The number as a text, with blanks wherever the rules ignore them, and something after it.
    Text text(const WrittenDecimal& n)
    {
        Text out =
            std::string(static_cast<std::size_t>(pick(0, 1) * pick(0, 3)), " \t\n"[pick(0, 2)]);
        if (n.negative) out += maybe_blank() + "-";
        else if (pick(0, 3) == 0)
            out += maybe_blank() + "+";
        for (std::size_t i = 0; i <= n.digits.size(); ++i) {
            if (i == n.point) out += maybe_blank() + ".";
            if (i < n.digits.size()) out += maybe_blank() + n.digits[i];
        }
        if (n.has_letter) {
            out += maybe_blank() + "EeDd"[pick(0, 3)];
            if (n.negative_exponent) out += maybe_blank() + "-";
            else if (pick(0, 3) == 0)
                out += maybe_blank() + "+";
            for (const char c : n.exponent_digits) out += maybe_blank() + c;
        }
        static constexpr const char* endings[] = {"",   "",  "x",   ",5",  "/7",
                                                  " !", "#", "abc", "\r\n"};
        out += endings[pick(0, 8)];
        return out;
    }

private:
    static constexpr const char* edge_prefixes[] = {
        "17976931348623157",  "179769313486231580",
        "179769313486231581",  // largest double: ...157081E308
        "24703282292062327",  "247032822920623272",
        "49406564584124654",  // half and all of the smallest subnormal
    };

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string random_digits(int count)
    {
        std::string digits;
        for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + pick(0, 9));
        return digits;
    }

    // An exponent that puts a number of `length` digits near the ends of the double range,
    // somewhere ordinary, or far beyond either end.
    long interesting_exponent(std::size_t length)
    {
        const int kind = pick(0, 9);
        long magnitude = 0;
        if (kind < 4) magnitude = pick(-345, 330);
        else if (kind < 6)
            magnitude = pick(-330, -300) - (pick(0, 1) == 0 ? 0 : 20);
        else if (kind < 8)
            magnitude = pick(300, 312);
        else
            magnitude = pick(-5, 25);
        return magnitude - static_cast<long>(length);
    }

    std::string maybe_blank()
    {
        return pick(0, 9) == 0 ? std::string(1, " \t\n\r"[pick(0, 3)]) : std::string();
    }

    std::mt19937_64 random_;
};

long fuzz_iterations(long quick)
{
    const char* setting = std::getenv("STRATTO_FUZZ_ITERATIONS");
    return setting != nullptr ? std::atol(setting) : quick;
}

TEST(NumericValue, DecimalFormMatchesExactReference)
{
    DecimalGenerator generator(0x5eed'2024);
    const long iterations = fuzz_iterations(3000);
    for (long i = 0; i < iterations; ++i) {
        const WrittenDecimal number = generator.number();
        const Text text = generator.text(number);
        if (text.size() > 255) continue;  // the window is the table's business
        const Outcome got = read(text);
        if (const auto fault = judge(number.magnitude(), number.negative, got)) {
            ADD_FAILURE() << shown(text) << ": " << *fault << "; got " << got.value << " failure "
                          << got.failure;
            break;
        }
    }
}

}  // namespace
}  // namespace stratto::test
