// SPDX-License-Identifier: MIT
// Typed names the file system or the name checks refuse, and a text file that must not be
// written: the run ends through the trap with the missing-file message, and no file is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/run_program.h"

namespace stratto::test {
namespace {

using namespace dialogue;

// Counts direct entries without descending. Links, dangling ones too, and FIFOs count as one each,
// so a file created by a run shows up as a higher number.
std::size_t entries(const std::filesystem::path& directory)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

// Not derived from NamedCase, because the typed name also has to name the test, and a name such as
// "lpt1:" needs turning into a legal test name first.
struct RefusedCase {
    const char* name;
    // Holds what follows "stratto: " and lacks the newline; the test adds both.
    std::string errors;  // the line standard error gets
};

class RefusedSource : public ::testing::TestWithParam<RefusedCase> {};

// The refusal comes at the name itself: the expected output goes from the echoed name straight to
// the missing-file message, with no mode prompt between.
TEST_P(RefusedSource, EndsWithTheMissingFileMessage)
{
    const std::string name = GetParam().name;
    TempDirectory directory;
    // With sub/ present, the rows "sub" and "sub/" fail for being a directory and not for being
    // absent.
    std::filesystem::create_directory(directory.path() / "sub");
    // The first CR ends the name. The other two would answer the mode and page-size prompts if a
    // name were wrongly accepted, so such a run goes on and shows a different output.
    const auto run = run_program(directory.path(), name + "\r\r\r");
    // The message on standard output keeps the name as typed, backslashes included, while the line
    // on standard error has them as slashes: sub\?x is reported there as sub/?x.
    EXPECT_EQ(run.output, start + name_prompt + name + "\r\n" + missing(name));
    EXPECT_EQ(run.errors, "stratto: " + GetParam().errors + "\n");
    EXPECT_EQ(run.exit_status, 1);
    // The one entry is sub/ itself; a STRATTO.TXT created before the refusal would make two.
    EXPECT_EQ(entries(directory.path()), 1U) << "only sub/ may be there";
    EXPECT_TRUE(std::filesystem::is_empty(directory.path() / "sub"));
}

// These endings follow the name in the error line and begin with the separating colon, so the row
// "lpt1:" expects "lpt1:: a device name, not a file", with two colons.
const std::string device = ": a device name, not a file";
const std::string character = ": not a valid name (no controls and none of \" + , : ; < = > [ ] |)";
const std::string one_dot = ": not a valid name (one dot, at most 8 characters before it)";
const std::string pattern = ": a pattern, not a name";
const std::string above_root = ": not a valid name (.. above the root)";
const std::string missing_file = ": No such file or directory";
const std::string directory_name = ": Is a directory";

// A wildcard makes a pattern in the last part of the name: sub\?x is refused as a pattern, but
// sub*\x is looked up and not found. A colon after a word that is no device, as in "abcd:", counts
// as a bad character, and after the single letter b as an unknown drive.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedSource,
    ::testing::Values(
        RefusedCase{"lpt1:", "lpt1:" + device}, RefusedCase{"SCRN:x", "SCRN:x" + device},
        RefusedCase{"PIPE:", "PIPE:" + device}, RefusedCase{"cons:", "cons:" + device},
        RefusedCase{"com1:9600", "com1:9600" + device}, RefusedCase{"abcd:", "abcd:" + character},
        RefusedCase{"a+b", "a+b" + character},
        RefusedCase{"verylongname.txt", "verylongname.txt" + one_dot},
        RefusedCase{"archive.tar.gz", "archive.tar.gz" + one_dot},
        RefusedCase{".profile", ".profile: not a valid name (only . and .. begin with a dot)"},
        RefusedCase{"*.bin", "*.bin" + pattern}, RefusedCase{"sub\\?x", "sub/?x" + pattern},
        RefusedCase{"/..", "/.." + above_root},
        RefusedCase{"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x",
                    "../../../../../../../../../../../../../../../../../../../x" + above_root},
        RefusedCase{"b:x", "b:x: no such drive"}, RefusedCase{"nodir/x", "nodir/x" + missing_file},
        RefusedCase{"nodir\\x", "nodir/x" + missing_file},
        RefusedCase{"sub*\\x", "sub*/x" + missing_file}, RefusedCase{"sub", "sub" + directory_name},
        RefusedCase{"sub/", "sub/" + directory_name}, RefusedCase{".", "." + directory_name}),
    [](const auto& test) {
        // TextName takes the info of a plain text parameter, so the row's name is wrapped again
        // with its own index.
        return TextName()(::testing::TestParamInfo<const char*>(test.param.name, test.index));
    });

struct SameFileCase : NamedCase {
    // The text "<absolute>" stands for the full path of STRATTO.TXT, which is unknown until the
    // test has made its temporary directory.
    std::string typed;
    // The name differs from the text file's in case only, so on Linux it names no file: a
    // missing source, which leaves the text file unopened.
    bool names_no_file;
};

class TextFileAsSource : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(TextFileAsSource, IsRefusedForWritingAndLeftUntouched)
{
    TempDirectory directory;
    directory.write("STRATTO.TXT", "keep\r\n");
    // The target is relative, so it is resolved from the directory that holds the link, wherever
    // the temporary directory is.
    std::filesystem::create_symlink("STRATTO.TXT", directory.path() / "link");
    std::filesystem::create_hard_link(directory.path() / "STRATTO.TXT", directory.path() / "hard");
    // The file name is UTF-8, where the last letter takes two bytes; the row types that letter as
    // the single byte 0x85.
    std::filesystem::create_symlink("STRATTO.TXT", directory.path() / "citt\u00e0");
    const std::string typed = GetParam().typed == "<absolute>"
                                  ? (directory.path() / "STRATTO.TXT").string()
                                  : GetParam().typed;
    // The CRs end the name, the mode and the page size. An empty mode asks for the text file to be
    // written, where "1" would only read.
    const auto run = run_program(directory.path(), typed + "\r\r\r");
    // For "stratto.txt" the run shows a conversion of 0 bytes, takes the page size, prints the end
    // text and then the missing-file message. For a name that does reach the file, the refusal
    // follows the mode answer at once and the last CR goes unused.
    const std::string read_as_empty =
        GetParam().names_no_file ? converting(typed, 0) + page_prompt + "\r\n" + the_end : "";
    EXPECT_EQ(run.output, start + name_prompt + typed + "\r\n" + mode_prompt + "\r\n" +
                              read_as_empty + missing(typed));
    EXPECT_EQ(directory.read("STRATTO.TXT"), "keep\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, TextFileAsSource,
                         ::testing::Values(SameFileCase{"LowerCase", "stratto.txt", true},
                                           SameFileCase{"DotPath", ".\\Stratto.Txt", true},
                                           SameFileCase{"Drive", "c:STRATTO.TXT", false},
                                           SameFileCase{"Absolute", "<absolute>", false},
                                           SameFileCase{"SymbolicLink", "link", false},
                                           SameFileCase{"HardLink", "hard", false},
                                           // The link's UTF-8 name, typed as code page 437.
                                           SameFileCase{"AccentedLink", "citt\x85", false}),
                         CaseName());

// STRATTO.TXT planted by someone who can write the directory: refused before anything is
// written, as any output open that fails, and neither the name nor what it leads to changes.
struct PlantedCase : NamedCase {
    // A plain function pointer is enough, since the rows' lambdas capture nothing. It must return
    // void for ASSERT and GTEST_SKIP to be usable inside.
    void (*plant)(const std::filesystem::path& directory);
    // Holds what follows "stratto: STRATTO.TXT: " on that line.
    std::string errors;  // the line standard error gets
};

class PlantedTextFile : public ::testing::TestWithParam<PlantedCase> {};

// The directory made sticky and writable by all, as /tmp, and STRATTO.TXT in it given to
// another user (nobody's uid): only root may give a file away.
void share_as_another_user(const std::filesystem::path& directory, mode_t file_mode)
{
    // The skip and the assertions here return from this helper alone, so whoever calls it has to
    // look at the test's state afterwards.
    const auto text_file = directory / "STRATTO.TXT";
    if (::chown(text_file.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "a file given away needs root";
    // The mode is set explicitly because the umask cuts the one given at creation: 0666 under a
    // umask of 022 becomes 0644.
    ASSERT_EQ(::chmod(text_file.c_str(), file_mode), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 01777), 0);
}

// The same text is expected for the regular file and for the FIFO: the owner decides, not the kind
// of file.
const std::string shared = "belongs to another user in a shared directory, not written";

TEST_P(PlantedTextFile, IsRefusedAndLeftAsItWas)
{
    namespace fs = std::filesystem;
    TempDirectory directory;
    // The source exists and is readable, so a missing-file message in this test can come only from
    // the refused text file.
    directory.write("a.txt", "uno\r");
    directory.write("victim.txt", "victim\r\n");
    GetParam().plant(directory.path());
    // A skip or a failed assertion inside plant() does not leave this body; without this check the
    // run would go on with a half-made setup.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    const auto text_file = directory.path() / "STRATTO.TXT";
    // symlink_status looks at the link itself; status would follow it and report the type of its
    // target.
    const fs::file_type planted = fs::symlink_status(text_file).type();
    // Bytes are read back for a regular file only: opening a FIFO to read waits for a writer, and
    // a dangling link has nothing behind it.
    const std::string planted_bytes =
        planted == fs::file_type::regular ? directory.read("STRATTO.TXT") : "";
    // Whoever planted a FIFO reads it: with a reader there, the open itself succeeds.
    const int reader = planted == fs::file_type::fifo
                           ? ::open(text_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                           : -1;
    const auto run = run_program(directory.path(), "a.txt\r\r\r");
    if (reader >= 0) {
        // The run is over, so the read finds end of file (0) or nothing yet (-1); a positive count
        // means that lines got through.
        char got[16];
        EXPECT_LE(::read(reader, got, sizeof got), 0) << "the FIFO's planter got lines";
        ::close(reader);
    }
    if (planted == fs::file_type::regular) {
        EXPECT_EQ(directory.read("STRATTO.TXT"), planted_bytes);
    }
    // Standard output names the source, a.txt, although STRATTO.TXT is what was refused; the real
    // reason is on standard error.
    EXPECT_EQ(run.output,
              start + name_prompt + "a.txt\r\n" + mode_prompt + "\r\n" + missing("a.txt"));
    EXPECT_EQ(run.errors, "stratto: STRATTO.TXT: " + GetParam().errors + "\n");
    EXPECT_EQ(run.exit_status, 1);
    // Both the symbolic and the hard link lead here, so a write through either would change this
    // text.
    EXPECT_EQ(directory.read("victim.txt"), "victim\r\n");
    // The type must be the planted one: deleting the name and creating a regular file in its place
    // would also count as a change.
    EXPECT_EQ(fs::symlink_status(directory.path() / "STRATTO.TXT").type(), planted);
    // The three are a.txt, victim.txt and STRATTO.TXT; new.txt, created through the dangling link,
    // would be a fourth.
    EXPECT_EQ(entries(directory.path()), 3U) << "nothing created through a link";
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedTextFile,
    ::testing::Values(PlantedCase{"LinkToAFile",
                                  [](const std::filesystem::path& directory) {
                                      std::filesystem::create_symlink("victim.txt",
                                                                      directory / "STRATTO.TXT");
                                  },
                                  "is a symbolic link, not followed"},
                      PlantedCase{"DanglingLink",
                                  [](const std::filesystem::path& directory) {
                                      // The target does not exist, so an open that creates files
                                      // and follows links would make new.txt.
                                      std::filesystem::create_symlink(directory / "new.txt",
                                                                      directory / "STRATTO.TXT");
                                  },
                                  "is a symbolic link, not followed"},
                      PlantedCase{"LinkToADevice",
                                  [](const std::filesystem::path& directory) {
                                      std::filesystem::create_symlink("/dev/null",
                                                                      directory / "STRATTO.TXT");
                                  },
                                  "is a symbolic link, not followed"},
                      PlantedCase{"HardLink",
                                  [](const std::filesystem::path& directory) {
                                      // A hard link is a regular file to any type check; the link
                                      // count is what gives it away.
                                      std::filesystem::create_hard_link(directory / "victim.txt",
                                                                        directory / "STRATTO.TXT");
                                  },
                                  "has more than one link, not written"},
                      PlantedCase{"AnotherUsersFileInASharedDirectory",
                                  [](const std::filesystem::path& directory) {
                                      // The stream is a temporary, closed at the end of this
                                      // statement, so the empty file exists before its owner is
                                      // changed.
                                      std::ofstream(directory / "STRATTO.TXT") << "";
                                      share_as_another_user(directory, 0666);
                                  },
                                  shared},
                      PlantedCase{"AnotherUsersFifoInASharedDirectory",
                                  [](const std::filesystem::path& directory) {
                                      ASSERT_EQ(::mkfifo((directory / "STRATTO.TXT").c_str(), 0666),
                                                0);
                                      share_as_another_user(directory, 0666);
                                  },
                                  shared}),
    CaseName());

// A FIFO that is STRATTO.TXT itself is written as any text file is.
TEST(TextFileItself, AFifoTakesTheLines)
{
    TempDirectory directory;
    directory.write("a.txt", "uno\rdue\r");
    const auto fifo = directory.path() / "STRATTO.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first and does not block. With it in place the program's open for writing
    // finds a reader, and the lines stay in the pipe until the test reads them after the run.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // After the three answers comes one key for each of the two lines flushed.
    const auto run = run_program(directory.path(), "a.txt\r\r\rkk");
    std::string lines(100, '\0');
    // A failed read gives -1, which as a size would be enormous; raised to 0 it leaves an empty
    // string, and the comparison below fails cleanly.
    lines.resize(static_cast<std::size_t>(std::max<ssize_t>(::read(reader, lines.data(), 100), 0)));
    ::close(reader);
    EXPECT_EQ(lines, "uno\r\ndue\r\n");
    // The 8 is the length of "uno\rdue\r"; each CR of the source comes out as CR LF.
    EXPECT_EQ(run.output, start + name_prompt + "a.txt\r\n" + mode_prompt + "\r\n" +
                              converting("a.txt", 8) + page_prompt + "\r\nuno\r\ndue\r\n" +
                              the_end);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_status, 0);
}

// Two runs in one directory: the second finds STRATTO.TXT held by the first, which waits for
// more of its source, and is refused before it changes a byte; the first then ends as it would
// have alone.
TEST(TextFileInUse, ASecondRunIsRefusedAndChangesNothing)
{
    TempDirectory directory;
    directory.write("STRATTO.TXT", "old\r\n");
    directory.write("a.txt", "altro\r");
    // A FIFO as source lets the test decide when the first run gets its bytes, and so how long it
    // stays in the middle of its conversion.
    const auto fifo = directory.path() / "sorgente";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The program runs alongside the test. Its keys are all given now, ten of them where two lines
    // need two.
    StartedProgram first(directory.path(), "sorgente\r\r\r" + std::string(10, 'k'), {});
    // This open waits for the first run to open its source.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The writer stays open after this line, so the first run sees no end of file and waits for
    // more.
    ASSERT_EQ(::write(writer, "uno\r", 4), 4);
    // Its line shown, it holds STRATTO.TXT, whose old bytes are not cut yet.
    ASSERT_TRUE(first.wait_for_output(
        [](const std::string& output) { return output.ends_with("uno\r\n"); }));

    const auto second = run_program(directory.path(), "a.txt\r\r\rk");
    // The second run stops right after the mode answer, before the page-size prompt, as for any
    // text file it may not write.
    EXPECT_EQ(second.output,
              start + name_prompt + "a.txt\r\n" + mode_prompt + "\r\n" + missing("a.txt"));
    EXPECT_EQ(second.errors, "stratto: STRATTO.TXT: in use by another run\n");
    EXPECT_EQ(second.exit_status, 1);
    // The old text shows two things at once: the second run wrote nothing, and the first has not
    // yet replaced it.
    EXPECT_EQ(directory.read("STRATTO.TXT"), "old\r\n");

    // Closing the writer after this second line gives the first run its end of file.
    ASSERT_EQ(::write(writer, "due\r", 4), 4);
    ::close(writer);
    const auto run = first.wait();
    // The length shown is 0 although 8 bytes arrive, because a FIFO has no size to report
    // beforehand.
    EXPECT_EQ(run.output, start + name_prompt + "sorgente\r\n" + mode_prompt + "\r\n" +
                              converting("sorgente", 0) + page_prompt + "\r\nuno\r\ndue\r\n" +
                              the_end);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(directory.read("STRATTO.TXT"), "uno\r\ndue\r\n");
}

TEST(AcceptedNames, BackslashesAndTheDriveReachTheFile)
{
    TempDirectory directory;
    std::filesystem::create_directory(directory.path() / "sub");
    directory.write("sub/data.bin", "ok\r");
    // Mode "1" reads without writing a text file, the empty answer sets no page size, and the k is
    // the key for the single line.
    const auto run = run_program(directory.path(), "C:sub\\data.bin\r1\r\rk");
    // Looks just for the converted line directly followed by the end text, which proves that the
    // file was found and read; the rest of the dialogue is not compared.
    EXPECT_NE(run.output.find("ok\r\n" + the_end), std::string::npos) << run.output;
}

// A script types the code page 437 code of a letter, as the keyboard does; the file has the
// UTF-8 name, and the messages keep the code.
TEST(AcceptedNames, ACodeFrom128OpensTheUtf8NameOfItsGlyph)
{
    // The bytes 0x8a and 0x85 are the code page 437 codes of the two accented letters, one in the
    // directory's name and one in the file's, so both parts of the path need converting.
    TempDirectory directory;
    std::filesystem::create_directory(directory.path() / "d\u00e8");
    directory.write("d\u00e8/citt\u00e0.txt", "ok\r");
    const auto run = run_program(directory.path(), "d\x8a\\citt\x85.txt\r1\r\rk");
    // The conversion line is written out here with the typed codes unchanged; its 3 bytes are
    // "ok\r".
    EXPECT_EQ(run.output, start + name_prompt + "d\x8a\\citt\x85.txt\r\n" + mode_prompt + "1\r\n" +
                              "Attendere ! Conversione di d\x8a\\citt\x85.txt di  3  byte" +
                              " In Corso !\r\n" + page_prompt + "\r\n" + "ok\r\n" + the_end);
    // One entry at each level means that the typed bytes did not create a second directory or
    // file, and that mode "1" left no STRATTO.TXT.
    EXPECT_EQ(entries(directory.path()), 1U);
    EXPECT_EQ(entries(directory.path() / "d\u00e8"), 1U);
}

}  // namespace
}  // namespace stratto::test
