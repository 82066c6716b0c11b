// SPDX-License-Identifier: MIT
// The line editor driven by redirected input, where each byte is the key that types its code.
#include <gtest/gtest.h>

#include <string>

#include "support/dialogue_texts.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

struct EditingCase {
    const char* name;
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
    EXPECT_NE(run.output.find("ok\r\n\r\nFine Conversione !\r\n"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Editing,
    ::testing::Values(
        EditingCase{"HomeThenOverwrite",
                    "x.txt\x0b"
                    "a",
                    "a.txt"},
        EditingCase{"InsertAtHome",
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
        EditingCase{"CtrlUErasesAll",
                    "garbage\x15"
                    "a.txt",
                    "a.txt"},
        EditingCase{"LeftThenCtrlEndErasesTheRest", "a.txtjunk\x1d\x1d\x1d\x1d\x05", "a.txt"},
        EditingCase{"WordLeftThenErase", "a.txt junk\x02\x05", "a.txt "},
        EditingCase{"WordRightFromHome", "a.txq\x0b\x06\x06\x08t", "a.txt"},
        EditingCase{"BackspaceAtPositionZeroDeletesTheFirst", "xa.txt\x0b\x08", "a.txt"},
        EditingCase{"RightAtTheEndTypesABlank", "a.txt\x1c\x1c", "a.txt  "},
        EditingCase{"EndAfterHome", "a.tx\x0b\x0et", "a.txt"},
        EditingCase{"ZeroBytesAreNoKeys", std::string("a.\0txt", 6), "a.txt"},
        EditingCase{"BellKeysChangeNothing", "a.t\x07\x0c\x1e\x1fxt", "a.txt"},
        EditingCase{"TabThenBackspaces", "a.txt\t\x08\x08\x08", "a.txt"}),
    [](const auto& test) { return std::string(test.param.name); });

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
