// SPDX-License-Identifier: MIT
// The line editor driven by redirected input, where each byte is the key that types its code.
#include <gtest/gtest.h>

#include <string>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

struct EditingCase : NamedCase {
    std::string keys;   // typed at the file-name prompt, before Enter
    std::string reply;  // what Enter accepts and standard output shows
};

class Editing : public ::testing::TestWithParam<EditingCase> {};

TEST_P(Editing, GivesTheReply)
{
    TempDirectory directory;
    directory.write("a.txt", "ok\r");
    const auto run = run_program(directory.path(), GetParam().keys + "\r1\r\rk");
    EXPECT_NE(run.output.find(name_prompt + GetParam().reply + "\r\n" + mode_prompt),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ok\r\n" + the_end), std::string::npos) << run.output;
}

// What each key does is the line editor's own table; these show the bytes becoming keys: a
// control byte is the Ctrl key of its code, a line feed is not Enter, an Esc byte starts no
// sequence and makes no Alt key, and a zero byte starts no extended key.
INSTANTIATE_TEST_SUITE_P(Keys, Editing,
                         ::testing::Values(EditingCase{"InsertAtHome",
                                                       ".txt\x0b\x12"
                                                       "a",
                                                       "a.txt"},
                                           EditingCase{"LineFeedTurnsInsertOff",
                                                       "b.txt\x0b\x12\x0a"
                                                       "a",
                                                       "a.txt"},
                                           EditingCase{"EscErasesAll",
                                                       "garbage\x1b"
                                                       "a.txt",
                                                       "a.txt"},
                                           EditingCase{"ZeroBytesAreNoKeys",
                                                       std::string("a.\0txt", 6), "a.txt"}),
                         CaseName());

TEST(Editing, ReplyOf255IsKeptAnd256thRefused)
{
    TempDirectory directory;
    const std::string long_name(256, 'n');
    const auto run = run_program(directory.path(), long_name + "\r");
    // The 256th character is refused: the reply Enter accepts holds 255.
    EXPECT_NE(run.output.find(name_prompt + long_name.substr(0, 255) + "\r\n"), std::string::npos);
}

TEST(Editing, EveryReplyStartsInOverwriteMode)
{
    TempDirectory directory;
    directory.write("a.txt", "ok\r");
    // Insert mode at the name prompt; at the mode prompt Home and "1" overwrite the "x".
    const auto run = run_program(directory.path(), "txt\x0b\x12"
                                                   "a.\rx\x0b"
                                                   "1\r\rk");
    EXPECT_NE(run.output.find(name_prompt + "a.txt\r\n" + mode_prompt + "1\r\n"), std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace stratto::test
