// SPDX-License-Identifier: MIT
#include "failures/error_line.h"

#include <gtest/gtest.h>

#include <string>

namespace stratto::test {
namespace {

struct QuotingCase {
    std::string name;
    std::string shown;  // as the standard-error line shows it
};

// A name that would break the line or the terminal is quoted so that a POSIX shell reads it
// back as the same bytes; any other stays as it is.
TEST(ErrorLine, NamesAreQuotedOnlyWhenTheyWouldNotPasteBack)
{
    using namespace std::string_literals;
    const QuotingCase cases[] = {
        {"sub", "sub"},
        {"a b.txt", "a b.txt"},
        {"it's", "it's"},
        {"citt\u00e0.txt", "citt\u00e0.txt"},
        {"\U0001F600", "\U0001F600"},
        {"standard input", "standard input"},
        {"", "''"},
        {" ", "' '"},
        {" a", "' a'"},
        {"a ", "'a '"},
        {"a\nb", "'a'$'\\n''b'"},
        {"\nb", "''$'\\n''b'"},
        {"a\n", "'a'$'\\n'"},
        {"a\n\tb", "'a'$'\\n\\t''b'"},
        {"\a\b\v\f\r", "''$'\\a\\b\\v\\f\\r'"},
        {"x\x1b[2J", "'x'$'\\033''[2J'"},
        {"del\x7f", "'del'$'\\177'"},
        {"nul"s + '\0' + "x", "'nul'$'\\000''x'"},
        // The quote after an escape closes the $'...' quote by itself.
        {"it's\n", "'it'\\''s'$'\\n'"},
        {"\n'", "''$'\\n'\\'''"},
        // Bytes that are no UTF-8: a lone continuation, a cut sequence, overlong forms,
        // a surrogate, past U+10FFFF.
        {"a\x80z", "'a'$'\\200''z'"},
        {"\xc3", "''$'\\303'"},
        {"\xc3z", "''$'\\303''z'"},
        {"\xc0\xaf", "''$'\\300\\257'"},
        {"\xe0\x80\xaf", "''$'\\340\\200\\257'"},
        {"\xed\xa0\x80", "''$'\\355\\240\\200'"},
        {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
        {"\xff", "''$'\\377'"},
        // A C1 control acts on a terminal as a C0 one does; its two bytes are escaped.
        {"a\u0085b", "'a'$'\\302\\205''b'"},
        {"\u00a0", "\u00a0"},
        {"\u00e0\n", "'\u00e0'$'\\n'"},
    };
    for (const QuotingCase& c : cases) EXPECT_EQ(name_on_error_line(c.name), c.shown) << c.shown;
}

TEST(ErrorLine, ValuesOfAUsageErrorAreAlwaysQuoted)
{
    const QuotingCase cases[] = {
        {"b.txt", "'b.txt'"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"a\nb", "'a'$'\\n''b'"},
    };
    for (const QuotingCase& c : cases) EXPECT_EQ(shell_quoted(c.name), c.shown) << c.shown;
}

TEST(ErrorLine, TheNameQuotedWhereTheLineNamesIt)
{
    EXPECT_EQ(error_line({"sub", {}, EISDIR}), "stratto: sub: Is a directory\n");
    EXPECT_EQ(error_line({"", "cannot be started", ENOENT}),
              "stratto: '': cannot be started: No such file or directory\n");
    EXPECT_EQ(error_line({"a\nb", "ended before an answer", 0}),
              "stratto: 'a'$'\\n''b': ended before an answer\n");
}

}  // namespace
}  // namespace stratto::test
