// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace stratto::test {

// A row of a table of cases, with the name the test takes from it.
struct NamedCase {
    const char* name;
};

// A row shows as its name in test listings and failure messages, not as the bytes of the struct.
template <std::derived_from<NamedCase> Case>
void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

// The test name of each row of a table of NamedCase rows.
struct CaseName {
    template <std::derived_from<NamedCase> Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// The test name of a typed text: its place in the table (two texts may spell alike here), then
// the text with each run of what is not a letter or a digit as one "_".
struct TextName {
    std::string operator()(const ::testing::TestParamInfo<const char*>& info) const;
};

}  // namespace stratto::test
