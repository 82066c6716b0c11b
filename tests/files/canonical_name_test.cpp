// SPDX-License-Identifier: MIT
#include "files/canonical_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failures/failure.h"

namespace stratto::test {
namespace {

// Only drive C exists; its current directory is the one given.
CurrentDirectory drive_c_in(Text directory)
{
    return [directory = std::move(directory)](char drive) -> std::optional<Text> {
        if (drive == 'C') return directory;
        return std::nullopt;
    };
}

// The canonical name, or "failure N".
std::string outcome(const Text& typed, const CurrentDirectory& current_directory)
{
    try {
        return make_canonical_name(typed, current_directory);
    } catch (const Failure& failure) {
        return "failure " + std::to_string(failure.code());
    }
}

struct NameCase {
    Text typed;
    std::string expected;
};

void expect_outcomes(const std::vector<NameCase>& cases, const CurrentDirectory& current_directory)
{
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(outcome(typed, current_directory), expected) << "typed: " << typed;
    }
}

TEST(CanonicalName, FromTheWorkDirectoryOfDriveC)
{
    expect_outcomes(
        {
            // The documented examples.
            {"data.bin", R"(C:\WORK\DATA.BIN)"},
            {R"(..\x)", R"(C:\X)"},
            {"a:/tmp/./f", "A:/TMP/F"},
            {"verylongname", R"(C:\WORK\VERYLONG.NAM)"},
            {"report.text", R"(C:\WORK\REPORT.TEX)"},
            {"verylongname.txt", "failure 64"},
            {"archive.tar.gz", "failure 64"},
            {".profile", "failure 64"},
            {"a+b", "failure 64"},
            {"abcd:x", "failure 64"},
            {R"(\*.bin)", R"(C:\*.BIN)"},
            {"/..", "failure 64"},

            // Drives: the letter is folded before it is looked up, and only a name that is
            // not rooted needs the drive's current directory.
            {"c:data.bin", R"(C:\WORK\DATA.BIN)"},
            {"C:", R"(C:\WORK\)"},
            {"", R"(C:\WORK\)"},
            {"b:x", "failure 68"},
            {"b:", "failure 68"},
            {R"(b:\x)", R"(B:\X)"},
            {"B:/", "B:/"},
            {"b:a+b", "failure 68"},
            {"b", R"(C:\WORK\B)"},
            {":x", "failure 64"},
            {"x::", "failure 68"},

            // Separators are kept as typed, and the 8+3 count starts again after each.
            {"d1/d2\\f", R"(C:\WORK\D1/D2\F)"},
            {R"(longdirectory\f)", R"(C:\WORK\LONGDIRE.CTO\F)"},
            {R"(\\x)", R"(C:\\X)"},

            // Dot components.
            {".", R"(C:\WORK\)"},
            {"..", R"(C:\)"},
            {R"(..\..)", "failure 64"},
            {R"(\.)", R"(C:\)"},
            {R"(\..)", "failure 64"},
            {R"(x\.\y)", R"(C:\WORK\X\Y)"},
            {R"(x\..\y)", R"(C:\WORK\Y)"},
            {R"(x\..)", R"(C:\WORK\)"},
            {R"(.\x)", R"(C:\WORK\X)"},
            {R"(..\work\.\f)", R"(C:\WORK\F)"},
            {"a:/tmp/../..", "failure 64"},
            {"...", "failure 64"},
            {".x", "failure 64"},
            {"..x", "failure 64"},
            {".*", "failure 64"},

            // Name part and extension.
            {"abcdefgh", R"(C:\WORK\ABCDEFGH)"},
            {"abcdefghi", R"(C:\WORK\ABCDEFGH.I)"},
            {"abcdefghijklmn", R"(C:\WORK\ABCDEFGH.IJK)"},
            {"abcdefghi.x", "failure 64"},
            {"a.bcde", R"(C:\WORK\A.BCD)"},
            {"abc.", R"(C:\WORK\ABC.)"},
            {"a.b.c", "failure 64"},
            {"a.bcde.f", "failure 64"},
            {"a.bcd+", "failure 64"},
            {"a.bcd\x01", "failure 64"},
            {"a*?.b*", R"(C:\WORK\A*?.B*)"},

            // Only a-z is folded; bytes above 127 are neither folded nor refused.
            {"caf\x85", "C:\\WORK\\CAF\x85"},
            {"\x7f\x80\xff", "C:\\WORK\\\x7f\x80\xff"},
            {"!#$%&'()-@^_`{}~", R"(C:\WORK\!#$%&'().-@^)"},
        },
        drive_c_in("WORK"));
}

TEST(CanonicalName, RefusesEveryForbiddenCharacter)
{
    const std::string forbidden = std::string("\"+,:;<=>[]|\x01\t\x1f") + '\0';
    // In third place: a colon in second place would make the first character a drive.
    for (char c : forbidden) {
        EXPECT_EQ(outcome(Text("ab") + c + "d", drive_c_in("WORK")), "failure 64") << int(c);
    }
}

TEST(CanonicalName, TheCurrentDirectoryIsUsedAsGiven)
{
    expect_outcomes(
        {
            {"x", R"(C:\X)"},
            {"..", "failure 64"},
        },
        drive_c_in(""));
    expect_outcomes(
        {
            {"x", R"(C:\HOME\LONGUSERNAME\X)"},
            {"..", R"(C:\HOME\)"},
            {R"(..\..\x)", R"(C:\X)"},
            {R"(..\..\..)", "failure 64"},
        },
        drive_c_in(R"(HOME\LONGUSERNAME)"));
}

// Relative to a current directory that makes "C:\" + it + "\" a base of the given length.
struct LimitCase {
    std::size_t base_length;
    Text typed;
    std::string expected_tail;  // what follows the base, or "failure N"
};

TEST(CanonicalName, HoldsAtMost129CharactersWhileItIsBuilt)
{
    const std::vector<LimitCase> cases = {
        {129, "", ""},
        {130, "", "failure 64"},
        {129, "x", "failure 64"},
        {125, "abcd", "ABCD"},
        {125, "abcde", "failure 64"},
        {121, "abcdefgh", "ABCDEFGH"},
        // The 9th character is the 130th only because of the dot put in before it.
        {119, "abcdefghi", "ABCDEFGH.I"},
        {120, "abcdefghi", "failure 64"},
        // A character the extension drops must still fit.
        {117, "abcdefgh.xyz", "ABCDEFGH.XYZ"},
        {117, "abcdefgh.xyzw", "failure 64"},
        {116, "abcdefgh.xyzwvut", "ABCDEFGH.XYZ"},
        // So must a component that ".." removes, and the separator after a "." component.
        {124, R"(ab\..)", ""},
        {125, R"(ab\..)", "failure 64"},
        {123, R"(abcd\.)", R"(ABCD\)"},
        {123, R"(abcd\.\)", "failure 64"},
    };
    for (const auto& [base_length, typed, expected_tail] : cases) {
        const Text directory(base_length - 4, 'D');
        const Text base = "C:\\" + directory + "\\";
        const std::string expected =
            expected_tail.starts_with("failure") ? expected_tail : base + expected_tail;
        EXPECT_EQ(outcome(typed, drive_c_in(directory)), expected) << base_length << " " << typed;
    }
}

TEST(CanonicalName, ARootedNameOfExactly129CharactersPasses)
{
    // "C:\" and 13 components of 8 characters with their separators: 120.
    Text typed = "\\";
    for (int i = 0; i < 13; ++i) typed += "abcdefgh\\";
    EXPECT_EQ(outcome(typed + "abcde.txt", drive_c_in("WORK")).size(), 129u);
    EXPECT_EQ(outcome(typed + "abcdef.txt", drive_c_in("WORK")), "failure 64");
}

TEST(CanonicalName, AskedOnlyForARelativeNameAndOnlyOnce)
{
    std::vector<char> asked;
    const CurrentDirectory recording = [&asked](char drive) -> std::optional<Text> {
        asked.push_back(drive);
        return "WORK";
    };
    (void)make_canonical_name(R"(a:\x)", recording);
    (void)make_canonical_name(R"(/x)", recording);
    EXPECT_TRUE(asked.empty());
    (void)make_canonical_name("q:x", recording);
    (void)make_canonical_name(R"(x\..\y)", recording);
    EXPECT_EQ(asked, (std::vector<char>{'Q', 'C'}));
}

TEST(IsPattern, LooksOnlyAtTheLastComponent)
{
    const std::vector<std::pair<Text, bool>> cases = {
        {R"(C:\*.BIN)", true}, {R"(C:\WORK\A?)", true}, {"C:/A/*", true},
        {R"(C:\*\X)", false},  {R"(C:\WO?K\)", false},  {R"(C:\WORK\DATA.BIN)", false},
    };
    for (const auto& [canonical, expected] : cases)
        EXPECT_EQ(is_pattern(canonical), expected) << canonical;

    // A pattern in a directory passes the name checks and is left to the file system.
    EXPECT_FALSE(is_pattern(make_canonical_name(R"(*\x)", drive_c_in("WORK"))));
    EXPECT_TRUE(is_pattern(make_canonical_name(R"(\*.bin)", drive_c_in("WORK"))));
}

TEST(DeviceName, FirstFourCharactersInAnyCaseThenAColon)
{
    const std::vector<std::pair<Text, std::optional<DeviceName>>> cases = {
        {"lpt1:", DeviceName::lpt1},
        {"SCRN:x", DeviceName::scrn},
        {"PIPE:", DeviceName::pipe},
        {"Kybd:", DeviceName::kybd},
        {"cons:", DeviceName::cons},
        {"com1:9600,n,8,1", DeviceName::com1},
        {"COM2:", DeviceName::com2},
        {"lPt2:", DeviceName::lpt2},
        {"LPT3:anything", DeviceName::lpt3},
        {"abcd:", std::nullopt},
        {"lpt1", std::nullopt},
        {"lpt1;", std::nullopt},
        {"lpt12:", std::nullopt},
        {"LPT4:", std::nullopt},
        {"c:lpt1:", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(device_name(name), expected) << name;
}

TEST(LinuxCurrentDirectory, FromTheRootWithBackslashesInUpperCase)
{
    EXPECT_EQ(linux_current_directory("/"), "");
    EXPECT_EQ(linux_current_directory("/home/x"), R"(HOME\X)");
    EXPECT_EQ(linux_current_directory("/tmp/Ab_1/c.d"), R"(TMP\AB_1\C.D)");
    EXPECT_EQ(linux_current_directory("/caf\x85"), "CAF\x85");
}

TEST(PathToOpen, DriveCRemovedAndSlashesForward)
{
    const std::vector<std::pair<Text, std::string>> cases = {
        {"data.bin", "data.bin"},
        {R"(C:\tmp\f)", "/tmp/f"},
        {R"(c:dir\f)", "dir/f"},
        {"c:", "."},
        {"C:", "."},
        {"", "."},
        {"a:/tmp/f", "a:/tmp/f"},
        {R"(..\x)", "../x"},
        {"cc:x", "cc:x"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(path_to_open(typed), expected) << typed;
}

TEST(PathToOpen, CodesFrom128AreTheirGlyphsInUtf8)
{
    const std::vector<std::pair<Text, std::string>> cases = {
        {"citt\x85.txt", "citt\u00e0.txt"},
        {"\xe9", "\u0398"},
        {"\x80\x9f", "\u00c7\u0192"},
        {"\xb0\xdb", "\u2591\u2588"},
        {"\xff", "\u00a0"},
        // Below 128 nothing changes, though the screen draws 0x01 as a face and 0x7F as a house.
        {"a\x7f", "a\x7f"},
        {"\x01", "\x01"},
        {"c:\\d\x8a\\f\x8d", "/d\u00e8/f\u00ec"},
        {"C:\x85", "\u00e0"},
        {"a:\x85", "a:\u00e0"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(path_to_open(typed), expected) << typed;
}

}  // namespace
}  // namespace stratto::test
