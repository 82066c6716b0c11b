// SPDX-License-Identifier: MIT
// What the command line hands the program: the filter's options and FILEs, which the run with
// its streams redirected shows only through the filter itself.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/named_case.h"

namespace stratto::test {
namespace {

// Checks parse_command_line against a table of argument lists that it must accept. A case gives
// the arguments and the answers expected from them; parsed() builds an argv and fetches the
// GivenAnswers, and the one test body compares them field by field. A refused list is reported as
// a failure and then compared as default answers. Fields left off the end of a case expect false
// or an empty list.
struct AcceptedCase : NamedCase {
    std::vector<std::string> arguments;
    bool filter = false;
    std::vector<std::string> filter_files;
    bool crlf = false;
    bool line_feeds = false;
    bool has_file = false;
};

GivenAnswers parsed(std::vector<std::string> arguments)
{
    // The pointers lead into `arguments`, the function's own copy, so its strings must stay where
    // they are until the parse is over.
    std::vector<char*> argv{const_cast<char*>("stratto")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The closing null is not counted: {"-l", "a"} makes four pointers and a count of 3.
    CommandLineRequest read = parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
    // A fatal assertion needs a function that returns void, so the refusal is recorded and the run
    // goes on.
    if (const auto* refused = std::get_if<UsageError>(&read)) ADD_FAILURE() << refused->error;
    const auto* given = std::get_if<GivenAnswers>(&read);
    return given ? *given : GivenAnswers{};
}

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, GivesTheProgramWhatTheArgumentsAsk)
{
    const AcceptedCase& c = GetParam();
    const GivenAnswers given = parsed(c.arguments);
    EXPECT_EQ(given.filter, c.filter);
    EXPECT_EQ(given.filter_files, c.filter_files);
    EXPECT_EQ(given.crlf, c.crlf);
    EXPECT_EQ(given.line_feeds, c.line_feeds);
    // Only whether a file was given is compared, not its name.
    EXPECT_EQ(given.file.has_value(), c.has_file);
}

using Files = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Accepted,
    ::testing::Values(
        AcceptedCase{"Dialogue", {"a"}, false, {}, false, false, true},
        AcceptedCase{"DialogueWithLineFeeds", {"-l", "a"}, false, {}, false, true, true},
        AcceptedCase{"LineFeedsLong", {"--line-feeds"}, false, {}, false, true, false},
        AcceptedCase{"FilterOfStandardInput", {"-c"}, true, Files{"-"}},
        AcceptedCase{"FilterLong", {"--stdout", "a"}, true, Files{"a"}},
        AcceptedCase{
            "FilterAbbreviated", {"--std", "--cr", "--line"}, true, Files{"-"}, true, true},
        AcceptedCase{
            "FilesInTheirOrder", {"b", "-c", "a", "-", "b"}, true, Files{"b", "a", "-", "b"}},
        // Empty names and names like options are paths too; each fails or opens as it stands.
        AcceptedCase{
            "EmptyAndDashedNames", {"-c", "", "--", "-r", "-"}, true, Files{"", "-r", "-"}},
        AcceptedCase{"Bundled", {"-lc", "--crlf", "x"}, true, Files{"x"}, true, true},
        AcceptedCase{"CrlfBeforeFilter", {"--crlf", "-c"}, true, Files{"-"}, true}),
    CaseName());

}  // namespace
}  // namespace stratto::test
