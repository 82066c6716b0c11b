// SPDX-License-Identifier: MIT
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace stratto::test {
namespace {

TEST(FromUtf8, EachCharacterIsTheCodeOfItsGlyphOrAQuestionMark)
{
    struct Case {
        std::string utf8;
        Text shown;
    };
    const Case cases[] = {
        {"", ""},
        {"libc.so.6", "libc.so.6"},
        {"c++/x=y, \"q\"~", "c++/x=y, \"q\"~"},
        {"citt\u00e0.txt", "citt\x85.txt"},
        {"\u00c7\u00a0\u2302\u263a\u2588", "\x80\xff\x7f\x01\xdb"},  // glyphs of every range
        {"\u65e5\u672c.txt", "??.txt"},                              // no glyph in the page
        {"\xf0\x9f\x98\x80", "?"},                                   // nor past the BMP
        {"a\tb\nc\x1b[d\x7f", "a?b?c?[d?"},  // controls would act instead of showing
        {"\x01", "?"},                       // also those whose code has a glyph
        {"bad\xe8.txt", "bad?.txt"},         // a Latin-1 byte is no UTF-8
        {"\xc3", "?"},                       // cut short at the end
        {"\xe0\xa4x", "??x"},                // cut short before an ASCII byte
        {"\xc0\xaf", "??"},                  // overlong '/'
        {"\xed\xa0\x80", "???"},             // a surrogate
        {"\xf4\x90\x80\x80", "????"},        // past U+10FFFF
        {"\x80\xbf", "??"},                  // continuation bytes alone
    };
    for (const Case& c : cases) EXPECT_EQ(cp437::from_utf8(c.utf8), c.shown) << c.utf8;
}

}  // namespace
}  // namespace stratto::test
