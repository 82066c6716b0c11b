// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace stratto::test {

// Equal, or where the two first differ: a whole run's output is too long to print.
inline ::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at < 60 ? 0 : at - 60;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ":\n  \"" << actual.substr(from, 120) << "\"\nagainst\n  \""
           << expected.substr(from, 120) << "\"";
}

}  // namespace stratto::test
