// SPDX-License-Identifier: MIT
#include "rules/reply_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace stratto::test {
namespace {

TEST(ReplyItem, Table)
{
    struct Case {
        std::string reply;
        std::optional<Text> item;  // nullopt: refused
    };
    const std::string max_reply(255, 'a');
    const Case cases[] = {
        {"", ""},
        {" ", ""},
        {"     ", ""},
        {"abc", "abc"},
        {"  abc", "abc"},
        {"abc   ", "abc"},
        {"  a b  c  ", "a b  c"},
        {"1", "1"},
        {"\"1\"", "1"},
        {"\"\"", ""},
        {"\"", ""},
        {"  \"", ""},
        {"\"  a b  \"", "  a b  "},
        {"   \"a\"   ", "a"},
        {"\"a b  ", "a b  "},  // no closing quote: the rest, blanks and all
        {"\"a,b", "a,b"},      // and a comma in it is part of it
        {"\"a,b\"", "a,b"},
        {"a\"b", "a\"b"},  // a quote after the start is a character
        {"a \"b c\" ", "a \"b c\""},
        {"a,b", std::nullopt},
        {"a,", std::nullopt},
        {",", std::nullopt},
        {" , ", std::nullopt},
        {",a", std::nullopt},
        {"a ,", std::nullopt},
        {"\"a\"b", std::nullopt},
        {"\"a\" b", std::nullopt},
        {"\"a\",", std::nullopt},
        {"\"a\" ,b", std::nullopt},
        {"\"a\"\"", std::nullopt},
        {"\"\" x", std::nullopt},
        {"a\tb", "a\tb"},  // only the blank (32) is trimmed
        {"\tab ", "\tab"},
        {"\xe0 \x85", "\xe0 \x85"},
        {max_reply, max_reply},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply_item(c.reply), c.item) << "reply [" << c.reply << "]";
    }
}

}  // namespace
}  // namespace stratto::test
