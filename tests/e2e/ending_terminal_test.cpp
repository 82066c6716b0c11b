// The end of the process on a real terminal: after the break or a failure report, the program
// waits for one key, and only a key typed once the message is shown ends the wait.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/pty_session.h"
#include "support/run_program.h"

namespace stratto {
namespace {

using namespace std::chrono_literals;
using test::PtySession;
using test::VtermScreen;
using testing::TempDirectory;

const std::string name_prompt = "Nome del file da convertire su STRATTO.TXT ?  RET=Dir ";
const std::string press_a_key = "Premere un tasto per tornare al sistema";

std::unique_ptr<PtySession> start(const TempDirectory& directory)
{
    return PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
}

int row_of(const VtermScreen& vt, const std::string& text)
{
    for (int row = 1; row <= vt.rows(); ++row) {
        if (vt.text(row) == text) return row;
    }
    return 0;
}

// Keys typed before the message was shown are discarded; the process goes on waiting until a
// later key, then ends with status 0 and the terminal put back.
void expect_only_a_later_key_ends_the_wait(PtySession& session)
{
    ASSERT_TRUE(session.wait_until([](const VtermScreen& vt) {
        return row_of(vt, press_a_key) > 0;
    })) << dump(session.screen());
    EXPECT_FALSE(session.wait_exit(600ms)) << "a key typed before the wait began ended it";
    session.send("y");
    const auto status = session.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(test::same_modes(session.modes(), session.initial_modes()));
}

TEST(EndingOnATerminal, TheBreakShowsInterruptionAfterTheTypedTextAndWaitsForAKey)
{
    TempDirectory directory;
    auto session = start(directory);
    ASSERT_TRUE(
        session->wait_until([](const VtermScreen& vt) { return vt.text(4).starts_with("Nome"); }));
    session->send("abc\x03x");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(4) == name_prompt + "abc*Interruzione*";
    })) << dump(session->screen());
    EXPECT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(5) == press_a_key;
    })) << dump(session->screen());
    expect_only_a_later_key_ends_the_wait(*session);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(EndingOnATerminal, AReportedFailureWaitsForAKey)
{
    TempDirectory directory;
    directory.write("a.txt", "a\rb\r");
    std::filesystem::create_symlink("/dev/full", directory.path() / "STRATTO.TXT");
    auto session = start(directory);
    ASSERT_TRUE(
        session->wait_until([](const VtermScreen& vt) { return vt.text(4).starts_with("Nome"); }));
    session->send("a.txt\r\r");
    ASSERT_TRUE(session->wait_until(
        [](const VtermScreen& vt) { return row_of(vt, "Paginazione ? Return=Nessuna") > 0; }));
    // The source grows past what a length can tell: the stop after the first line fails (63,
    // trapped), and the text file's last data then cannot be written (57, reported).
    std::filesystem::resize_file(directory.path() / "a.txt", std::uintmax_t{3} << 30);
    session->send("1\rzz");
    // The report is longer than a row: it wraps at the right edge.
    const auto reported = [](const VtermScreen& vt) {
        const int row = row_of(
            vt, "Errore di I/O su periferica nel riga Manca il numero di riga in modulo STRATTO");
        return row > 0 && vt.text(row + 1) == "all'indirizzo 1000:0250" &&
               vt.text(row + 2).empty() && vt.text(row + 3) == press_a_key;
    };
    ASSERT_TRUE(session->wait_until(reported)) << dump(session->screen());
    expect_only_a_later_key_ends_the_wait(*session);
}

}  // namespace
}  // namespace stratto
