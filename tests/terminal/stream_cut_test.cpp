// SPDX-License-Identifier: MIT
#include "terminal/stream_cut.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/named_case.h"

namespace stratto::test {
namespace {

struct CutCase : NamedCase {
    std::string_view bytes;
    std::size_t at;
    std::size_t cut;  // the first place from `at` on that ends a unit
};

class NextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(NextCut, NeverSplitsASequenceOrACharacter)
{
    const CutCase& c = GetParam();
    EXPECT_EQ(next_cut(c.bytes, 0, c.at), c.cut);
}

INSTANTIATE_TEST_SUITE_P(
    Units, NextCut,
    ::testing::Values(CutCase{"AtAUnitsEnd", "ab\x1b[2J", 2, 2},
                      CutCase{"InsideAPlace", "a\x1b[12;34Hb", 4, 9},
                      CutCase{"AfterTheEscape", "\x1b[?2026l", 1, 8},
                      // The space of a cursor shape is an intermediate byte, not the end.
                      CutCase{"InsideACursorShape", "\x1b[0 qx", 4, 5},
                      CutCase{"InsideAnEscapeAndItsByte",
                              "\x1b"
                              "7x",
                              1, 2},
                      CutCase{"InsideAUtf8Character", "\xe2\x96\x88x", 1, 3},
                      CutCase{"InsideATwoByteCharacter", "\xc3\xa0", 1, 2},
                      // A sequence the bytes end inside: its end is the end of the bytes.
                      CutCase{"AtTheEndOfUnfinishedBytes", "a\x1b[12", 3, 5}),
    CaseName());

}  // namespace
}  // namespace stratto::test
