// SPDX-License-Identifier: MIT
// What Linux does to the program on a pseudo-terminal: signals that end it, stops and
// continues, closed standard streams, no controlling terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/dialogue_texts.h"
#include "support/named_case.h"
#include "support/pty_session.h"
#include "support/temp_directory.h"

namespace stratto::test {
namespace {

const std::string name_prompt = dialogue::on_screen(dialogue::name_prompt);

bool raw(const termios& modes)
{
    return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & (IXON | ICRNL)) == 0;
}

// The state letter of /proc/PID/stat: 'T' for a stopped process.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto after_name = line.rfind(") ");
    return after_name == std::string::npos ? '?' : line[after_name + 2];
}

// The processes of session `sid` still alive.
int processes_in_session(pid_t sid)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto after_name = line.rfind(") ");
        if (after_name == std::string::npos) continue;
        std::istringstream fields(line.substr(after_name + 2));
        std::string state;
        pid_t parent = 0;
        pid_t group = 0;
        pid_t session = 0;
        fields >> state >> parent >> group >> session;
        if (session == sid && state != "Z") ++count;
    }
    return count;
}

void exec_program(const std::string& directory)
{
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COMSPEC");
    execl(STRATTO_BINARY, STRATTO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
}

// The program started as a shell starts a job: in a process group of its own that has the
// terminal, under a parent of the same session (the kernel drops stop signals to a group
// with no such parent). The parent tells the job's pid on `pid_out` and ends as the job ends.
int run_as_job(int pid_out, const std::string& directory, const std::function<void()>& before)
{
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        std::signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(0, getpgrp());
        std::signal(SIGTTOU, SIG_DFL);
        before();
        exec_program(directory);
    }
    setpgid(job, job);
    if (write(pid_out, &job, sizeof job) != sizeof job) return 125;
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WEXITSTATUS(status);
}

struct Job {
    std::unique_ptr<PtySession> session;
    pid_t pid = -1;
};

Job start_job(
    const TempDirectory& directory, const std::function<void()>& before = [] {})
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::abort();
    const std::string path = directory.path().string();
    Job job;
    job.session = PtySession::run([&] {
        close(pipe_fds[0]);
        return run_as_job(pipe_fds[1], path, before);
    });
    close(pipe_fds[1]);
    if (read(pipe_fds[0], &job.pid, sizeof job.pid) != sizeof job.pid) job.pid = -1;
    close(pipe_fds[0]);
    return job;
}

// The writing end of the FIFO at `path`, once the program has opened it for reading; -1 when
// it never does (a blocking open would hang the test).
int open_writer(PtySession& session, const std::filesystem::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        // Meanwhile the program's output is read, so that it never waits for the terminal.
        session.wait_until([](const VtermScreen&) { return false; }, std::chrono::milliseconds(10));
    }
    return -1;
}

// ---- Signals that end the run, and stops ------------------------------------------------------

struct SignalCase : NamedCase {
    int signal;           // sent during the conversion; 0: none, the file size limit acts
    rlim_t size_limit;    // RLIMIT_FSIZE of the program, 0 for none
    std::string written;  // STRATTO.TXT at the end
    int then = 0;         // sent at once after `signal`; the first one is the one that ends it
    bool blocked_at_start = false;  // `signal` blocked by the program's parent
};

class SignalDuringAConversion : public ::testing::TestWithParam<SignalCase> {};

std::string numbered_lines(int count)
{
    std::string lines;
    for (int n = 1; n <= count; ++n)
        lines += "riga " + std::to_string(n) + std::string(60, '.') + "\r\n";
    return lines;
}

// The source is a FIFO the test writes: the lines are in the text file's buffer, not on disk,
// when the signal comes.
TEST_P(SignalDuringAConversion, PutsTheTerminalBackAndKeepsEveryLine)
{
    const SignalCase& c = GetParam();
    std::signal(SIGPIPE, SIG_IGN);
    TempDirectory directory;
    const auto fifo = directory.path() / "sorgente";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const rlim_t limit = c.size_limit;
    Job job = start_job(directory, [&c, limit] {
        if (c.blocked_at_start) {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, c.signal);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
        }
        if (limit == 0) return;
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
    });
    ASSERT_GT(job.pid, 0);
    PtySession& session = *job.session;
    ASSERT_TRUE(session.wait_until(row_is(4, name_prompt))) << dump(session.screen());
    EXPECT_TRUE(raw(session.modes()));
    session.send("sorgente\r\r\r");
    const int writer = open_writer(session, fifo);
    ASSERT_GE(writer, 0);
    const std::string source = c.signal != 0 ? "uno\rdue\r" : numbered_lines(100);
    ASSERT_EQ(write(writer, source.data(), source.size()), static_cast<ssize_t>(source.size()));
    if (c.signal != 0) {
        ASSERT_TRUE(session.wait_until([](const VtermScreen& vt) {
            return find_row(vt, "due") > 0;
        })) << dump(session.screen());
        kill(job.pid, c.signal);
        if (c.then != 0) kill(job.pid, c.then);
    }
    const auto status = session.wait_exit();
    close(writer);
    ASSERT_TRUE(status) << dump(session.screen());
    if (c.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    } else {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    }
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    EXPECT_TRUE(session.screen().cursor_visible());
    EXPECT_EQ(directory.read("STRATTO.TXT"), c.written);
}

// Every signal whose default action ends the process, except the crashes, SIGPIPE and SIGXFSZ:
// each one left out of the program's set would end it with the terminal raw and the lines lost.
std::vector<SignalCase> every_fatal_signal()
{
    static std::deque<std::string> names;  // the rows' names stay for as long as the rows
    std::vector<SignalCase> cases;
    const auto add = [&](std::string name, int signal) {
        names.push_back(std::move(name));
        cases.push_back({{names.back().c_str()}, signal, 0, "uno\r\ndue\r\n"});
    };
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
        add(sigabbrev_np(signal), signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        add("RTMIN_" + std::to_string(signal - SIGRTMIN), signal);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FatalSet, SignalDuringAConversion,
                         ::testing::ValuesIn(every_fatal_signal()), CaseName());

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringAConversion,
    ::testing::Values(
        // Lower first: two signals pending at once come lowest first.
        SignalCase{"FirstOfTwo", SIGHUP, 0, "uno\r\ndue\r\n", SIGTERM},
        // Blocked by whoever started the program, it would wait for ever unseen.
        SignalCase{"BlockedAtStart", SIGTERM, 0, "uno\r\ndue\r\n", 0, true},
        // Eight whole blocks fit; the ninth fails (EFBIG): the full medium,
        // which the trap takes; the run ends with status 1.
        SignalCase{"FileSizeLimit", 0, 4096, numbered_lines(100).substr(0, 4096)}),
    CaseName());

// ---- A signal while a write waits for a reader that does not read ---------------------------

// Promised: 100 ms. The rest is room for a loaded machine and the sanitizers.
constexpr auto ending_bound = std::chrono::milliseconds(1000);

// How long the program took to end after `since`, also kept in the test's report.
std::chrono::milliseconds ending_took(const PtySession& session,
                                      std::chrono::steady_clock::time_point since)
{
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(session.ended_at() - since);
    ::testing::Test::RecordProperty("ending_ms", static_cast<int>(took.count()));
    return took;
}

// A run held in a write nobody takes; `terminal_reads` when its terminal is read all the while.
struct HeldRun {
    std::unique_ptr<PtySession> session;
    pid_t pid = -1;
    bool terminal_reads = true;
    int kept_fd = -1;  // the test's end of what holds the write, closed at the end
};

// Sleeping (in a wait or a write) for a good while, as a run that can write no more does; a run
// that spins on its write never gets there. The terminal is read meanwhile only if it reads.
bool held(HeldRun& run)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int asleep = 0; asleep < 20;) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        asleep = process_state(run.pid) == 'S' ? asleep + 1 : 0;
        if (run.terminal_reads) {
            run.session->wait_until([](const VtermScreen&) { return false; },
                                    std::chrono::milliseconds(5));
        } else {
            usleep(5000);
        }
    }
    return true;
}

// The keys of a conversion of `sorgente` to STRATTO.TXT, typed once the terminal is raw (typed
// before, they would be echoed and their CRs turned into LFs).
bool convert_source(PtySession& session)
{
    if (!session.wait_until([&](const VtermScreen&) { return raw(session.modes()); })) return false;
    session.send("sorgente\r\r\r");
    return true;
}

// The process on the pty in a new session of its own (`setsid` typed at a shell), so with no
// controlling terminal, its standard streams made non-blocking: the terminal is theirs.
HeldRun start_without_controlling_terminal(const TempDirectory& directory)
{
    int pid_pipe[2];
    if (pipe(pid_pipe) != 0) std::abort();
    const std::string path = directory.path().string();
    HeldRun run;
    run.session = PtySession::run([&] {
        close(pid_pipe[0]);
        const pid_t program = fork();
        if (program == 0) {
            if (setsid() < 0) _exit(125);
            fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
            exec_program(path);
        }
        if (write(pid_pipe[1], &program, sizeof program) != sizeof program) return 125;
        int status = 0;
        while (waitpid(program, &status, 0) < 0 && errno == EINTR) {}
        if (WIFSIGNALED(status)) {
            std::signal(WTERMSIG(status), SIG_DFL);
            std::raise(WTERMSIG(status));
        }
        return WEXITSTATUS(status);
    });
    close(pid_pipe[1]);
    if (read(pid_pipe[0], &run.pid, sizeof run.pid) != sizeof run.pid) run.pid = -1;
    close(pid_pipe[0]);
    return run;
}

// The program on the pty with `stream` the write end of a pipe whose read end the test keeps,
// blocking for the program (the test may have made it non-blocking to fill the pipe first).
// `signal_before`: where the test build's seam sends the program SIGTERM, if anywhere.
HeldRun start_with_pipe_as(const TempDirectory& directory, int stream, const int (&ends)[2],
                           const char* signal_before = nullptr)
{
    const std::string path = directory.path().string();
    HeldRun run;
    run.session = PtySession::run([&] {
        if (signal_before != nullptr) setenv("STRATTO_SIGNAL_BEFORE", signal_before, 1);
        dup2(ends[1], stream);
        fcntl(stream, F_SETFL, fcntl(stream, F_GETFL) & ~O_NONBLOCK);
        close(ends[0]);
        close(ends[1]);
        exec_program(path);
        return 127;
    });
    close(ends[1]);
    run.kept_fd = ends[0];
    run.pid = run.session->pid();
    return run;
}

struct HeldWriteCase : NamedCase {
    std::function<HeldRun(TempDirectory&)> start;
    bool esc = false;  // Esc typed on the terminal instead of the signal: a normal end, status 0
};

class SignalWhileAWriteWaits : public ::testing::TestWithParam<HeldWriteCase> {};

TEST_P(SignalWhileAWriteWaits, EndsTheRunAtOnceByTheSignalWithTheModesPutBack)
{
    std::signal(SIGPIPE, SIG_IGN);
    TempDirectory directory;
    HeldRun run = GetParam().start(directory);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(held(run)) << "it never waits, or it spins\n" << dump(run.session->screen());

    const auto sent = std::chrono::steady_clock::now();
    if (GetParam().esc) {
        run.session->send("\x1b");
    } else {
        kill(run.pid, SIGTERM);
    }
    const auto status = run.terminal_reads
                            ? run.session->wait_exit(std::chrono::seconds(10))
                            : run.session->wait_exit_unread(std::chrono::seconds(10));
    const auto took = ending_took(*run.session, sent);
    if (run.kept_fd >= 0) close(run.kept_fd);
    ASSERT_TRUE(status) << "still running 10 s after the signal";
    EXPECT_LE(took, ending_bound);
    if (GetParam().esc) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    }
    EXPECT_TRUE(same_modes(run.session->modes(), run.session->initial_modes()));
}

// Held open by the test and never read: the text file fills the FIFO and waits.
HeldRun text_file_a_fifo_nobody_reads(TempDirectory& directory)
{
    directory.write("sorgente", numbered_lines(20000));
    const auto fifo = directory.path() / "STRATTO.TXT";
    HeldRun run;
    if (mkfifo(fifo.c_str(), 0600) != 0) return run;
    run.kept_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    run.session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
    run.pid = run.session->pid();
    convert_source(*run.session);
    return run;
}

// A pipe nobody reads: a signal that cuts a write short which has moved bytes already makes it
// return their count, not fail; and the ending must not wait to flush again.
HeldRun standard_output_a_pipe_nobody_reads(TempDirectory& directory)
{
    directory.write("sorgente", numbered_lines(20000));
    int output[2];
    if (pipe(output) != 0) return HeldRun{};
    HeldRun run = start_with_pipe_as(directory, 1, output);
    convert_source(*run.session);
    return run;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalWhileAWriteWaits,
    ::testing::Values(
        // A frozen emulator, a stalled link: frames of random bytes fill the terminal.
        HeldWriteCase{"TerminalStopsReading",
                      [](TempDirectory& directory) {
                          std::filesystem::create_symlink("/dev/urandom",
                                                          directory.path() / "sorgente");
                          HeldRun run;
                          run.session = PtySession::run_program(STRATTO_BINARY, {},
                                                                directory.path().string());
                          run.pid = run.session->pid();
                          if (convert_source(*run.session)) run.terminal_reads = false;
                          return run;
                      }},
        HeldWriteCase{"TextFileAFifoNobodyReads", text_file_a_fifo_nobody_reads},
        HeldWriteCase{"StandardOutputAPipeNobodyReads", standard_output_a_pipe_nobody_reads},
        // The keyboard is heard while the write waits: Esc ends the run as at a key step.
        HeldWriteCase{"EscWhileTheTextFileAFifoNobodyReadsWaits", text_file_a_fifo_nobody_reads,
                      true},
        HeldWriteCase{"EscWhileStandardOutputAPipeNobodyReadsWaits",
                      standard_output_a_pipe_nobody_reads, true},
        // A pipe nobody reads, full already: the line that a missing source is said on waits.
        HeldWriteCase{"StandardErrorAPipeNobodyReads",
                      [](TempDirectory& directory) {
                          int errors[2];
                          if (pipe2(errors, O_NONBLOCK) != 0) return HeldRun{};
                          const std::string filler(4096, 'e');
                          while (write(errors[1], filler.data(), filler.size()) > 0) {}
                          HeldRun run = start_with_pipe_as(directory, 2, errors);
                          convert_source(*run.session);  // no such file
                          return run;
                      }},
        // Its terminal left non-blocking by someone else, with no controlling terminal: every
        // write may fail with EAGAIN, and must wait rather than try again at once.
        HeldWriteCase{"NonBlockingTerminalStopsReading",
                      [](TempDirectory& directory) {
                          std::filesystem::create_symlink("/dev/urandom",
                                                          directory.path() / "sorgente");
                          HeldRun run = start_without_controlling_terminal(directory);
                          if (run.pid > 0 && convert_source(*run.session))
                              run.terminal_reads = false;
                          return run;
                      }}),
    CaseName());

// Whether `bytes` end inside an escape sequence: an ESC, or a CSI without its final byte.
bool ends_inside_a_sequence(const std::string& bytes)
{
    const auto escape = bytes.rfind('\x1b');
    if (escape == std::string::npos) return false;
    if (escape + 1 == bytes.size()) return true;
    if (bytes[escape + 1] != '[') return false;
    for (std::size_t at = escape + 2; at < bytes.size(); ++at) {
        if (bytes[at] >= 0x40 && bytes[at] <= 0x7e) return false;
    }
    return true;
}

// A terminal that stops reading in the middle of a frame and reads again after the signal: it
// gets the rest of the frame and the reset, so the shell is not left blue, blind, or inside a
// sequence. Also when it wakes only once the run has ended: what it had not read is dropped then.
struct StalledCase : NamedCase {
    bool reads_again_before_the_end;
};

class StalledTerminal : public ::testing::TestWithParam<StalledCase> {};

TEST_P(StalledTerminal, GetsAWholeGoodbye)
{
    TempDirectory directory;
    std::filesystem::create_symlink("/dev/urandom", directory.path() / "sorgente");
    HeldRun run;
    run.session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
    run.pid = run.session->pid();
    ASSERT_TRUE(convert_source(*run.session));
    run.terminal_reads = false;
    ASSERT_TRUE(held(run)) << "it never waits for the terminal";

    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, SIGTERM);
    std::optional<int> status;
    if (GetParam().reads_again_before_the_end) {
        usleep(3000);  // still stalled when the ending begins
        status = run.session->wait_exit(std::chrono::seconds(10));
    } else {
        status = run.session->wait_exit_unread(std::chrono::seconds(10));
        run.session->wait_exit();  // now it reads what was left for it
    }
    ASSERT_TRUE(status);
    const auto took = ending_took(*run.session, sent);
    EXPECT_LE(took, ending_bound);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_TRUE(same_modes(run.session->modes(), run.session->initial_modes()));

    const std::string& output = run.session->output();
    const std::string tail =
        output.substr(output.size() - std::min<std::size_t>(output.size(), 200));
    EXPECT_FALSE(ends_inside_a_sequence(output)) << ::testing::PrintToString(tail);
    const auto frame = output.rfind("\x1b[?2026h");
    ASSERT_NE(frame, std::string::npos);
    EXPECT_NE(output.find("\x1b[?2026l", frame), std::string::npos)
        << "synchronized output left open: " << ::testing::PrintToString(tail);
    EXPECT_NE(output.find("\x1b[0m", frame), std::string::npos)
        << "colours not reset: " << ::testing::PrintToString(tail);
    EXPECT_GT(output.rfind("\x1b[?25h"), output.rfind("\x1b[?25l")) << "cursor left hidden";
    EXPECT_TRUE(run.session->screen().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledTerminal,
                         ::testing::Values(StalledCase{"ThatReadsAgainSoon", true},
                                           StalledCase{"ThatReadsAgainOnlyAfterTheEnd", false}),
                         CaseName());

// ---- A signal just before a call that blocks -------------------------------------------------

// The test build's seam sends the signal after the program's last look at it and just before a
// call that then blocks: a write that a reader who never reads holds, the wait for the listing's
// pager. The call must not keep the signal waiting. Before a write that goes whole, a text
// file's, the signal must not lose the lines behind it.
struct JustBeforeCase : NamedCase {
    std::function<HeldRun(TempDirectory&)> start;
    std::string written = {};  // STRATTO.TXT at the end, for a row that writes it
};

class SignalJustBeforeABlockingCall : public ::testing::TestWithParam<JustBeforeCase> {};

TEST_P(SignalJustBeforeABlockingCall, EndsTheRunAllTheSame)
{
    std::signal(SIGPIPE, SIG_IGN);
    TempDirectory directory;
    HeldRun run = GetParam().start(directory);
    ASSERT_GT(run.pid, 0);
    // The keys have gone: what is left to the end is a short run, the signal and its ending.
    const auto typed = std::chrono::steady_clock::now();
    const auto status = run.session->wait_exit(std::chrono::seconds(10));
    if (run.kept_fd >= 0) close(run.kept_fd);
    ASSERT_TRUE(status) << "still running 10 s later\n" << dump(run.session->screen());
    const auto took = ending_took(*run.session, typed);
    EXPECT_LE(took, ending_bound);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_TRUE(same_modes(run.session->modes(), run.session->initial_modes()));
    EXPECT_EQ(processes_in_session(run.pid), 0) << "the pager outlived the program";
    if (!GetParam().written.empty()) {
        EXPECT_EQ(directory.read("STRATTO.TXT"), GetParam().written);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seam, SignalJustBeforeABlockingCall,
    ::testing::Values(JustBeforeCase{"WriteToStandardOutputNobodyReads",
                                     [](TempDirectory& directory) {
                                         directory.write("sorgente", numbered_lines(20000));
                                         int output[2];
                                         if (pipe(output) != 0) return HeldRun{};
                                         HeldRun run =
                                             start_with_pipe_as(directory, 1, output, "write");
                                         convert_source(*run.session);
                                         return run;
                                     }},
                      JustBeforeCase{"WriteToStandardErrorNobodyReads",
                                     [](TempDirectory& directory) {
                                         int errors[2];
                                         if (pipe2(errors, O_NONBLOCK) != 0) return HeldRun{};
                                         const std::string filler(4096, 'e');
                                         while (write(errors[1], filler.data(), filler.size()) >
                                                0) {}
                                         HeldRun run =
                                             start_with_pipe_as(directory, 2, errors, "write");
                                         convert_source(*run.session);  // no such file
                                         return run;
                                     }},
                      JustBeforeCase{"WriteToTheTextFile",
                                     [](TempDirectory& directory) {
                                         directory.write("sorgente", numbered_lines(20));
                                         HeldRun run;
                                         run.session = PtySession::run_program(
                                             STRATTO_BINARY, {"STRATTO_SIGNAL_BEFORE=file_write"},
                                             directory.path().string());
                                         run.pid = run.session->pid();
                                         convert_source(*run.session);
                                         return run;
                                     },
                                     numbered_lines(20)},
                      JustBeforeCase{"WaitForTheListing",
                                     [](TempDirectory& directory) {
                                         for (int file = 10; file < 50; ++file)
                                             directory.write("file" + std::to_string(file), "");
                                         HeldRun run;
                                         run.session = PtySession::run_program(
                                             STRATTO_BINARY, {"STRATTO_SIGNAL_BEFORE=child_wait"},
                                             directory.path().string());
                                         run.pid = run.session->pid();
                                         if (run.session->wait_until(row_is(4, name_prompt)))
                                             run.session->send("\r");
                                         return run;
                                     }}),
    CaseName());

struct StopCase : NamedCase {
    int signal;
    bool modes_put_back;  // while stopped; SIGSTOP cannot be caught
};

class StoppedAndContinued : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedAndContinued, RawModeAndThePictureComeBack)
{
    const StopCase& c = GetParam();
    TempDirectory directory;
    directory.write("abcd", "riga\r");
    Job job = start_job(directory);
    ASSERT_GT(job.pid, 0);
    PtySession& session = *job.session;
    ASSERT_TRUE(session.wait_until(row_is(4, name_prompt))) << dump(session.screen());
    session.send("abc");
    ASSERT_TRUE(session.wait_until(row_is(4, name_prompt + " abc"))) << dump(session.screen());
    EXPECT_TRUE(raw(session.modes()));

    kill(job.pid, c.signal);
    ASSERT_TRUE(session.wait_until([&](const VtermScreen&) {
        return process_state(job.pid) == 'T';
    })) << "not stopped";
    EXPECT_EQ(same_modes(session.modes(), session.initial_modes()), c.modes_put_back);
    if (c.modes_put_back) {
        EXPECT_TRUE(session.screen().cursor_visible());
    }
    // Meanwhile the shell has the terminal: its own modes, its own output.
    session.set_modes(session.initial_modes());
    session.screen().feed("\x1b[0m\x1b[H\x1b[2J$ fg\r\n");

    kill(job.pid, SIGCONT);
    ASSERT_TRUE(session.wait_until([&](const VtermScreen& vt) {
        // Repainted in full: the first cell and the last, and the text between.
        return raw(session.modes()) && vt.cell(1, 1).bg == 4 && vt.cell(25, 80).bg == 4 &&
               vt.text(4) == name_prompt + " abc" &&
               vt.text(2) == dialogue::on_screen(dialogue::intro);
    })) << dump(session.screen());
    // Ctrl+Z is a key, not a stop: the keys after it arrive.
    session.send("\x1a\x08");
    session.send("d\r1\r\r");
    const auto status = session.wait_exit();
    ASSERT_TRUE(status) << dump(session.screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_GT(find_row(session.screen(), "riga"), 0) << dump(session.screen());
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
}

// A session leader, like a program started by a terminal emulator with no shell, is a group no
// shell controls: the kernel drops its stop. It goes on at once, on its terminal as before.
TEST(JobControl, AStopTheKernelDropsLeavesTheProgramAsItWas)
{
    TempDirectory directory;
    auto session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt))) << dump(session->screen());
    session->send("abc");
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt + " abc")));
    session->screen().feed("\x1b[0m\x1b[H\x1b[2J");
    kill(session->pid(), SIGTSTP);
    ASSERT_TRUE(session->wait_until([&](const VtermScreen& vt) {
        return raw(session->modes()) && vt.text(4) == name_prompt + " abc";
    })) << dump(session->screen());
    session->send("d");
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt + " abcd"))) << dump(session->screen());
}

// Continued while the source has nothing to give: the picture comes back at once, not with
// the source's next line.
TEST(JobControl, ContinuedWhileTheSourceIsSilentRepaintsAtOnce)
{
    std::signal(SIGPIPE, SIG_IGN);
    TempDirectory directory;
    const auto fifo = directory.path() / "sorgente";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Job job = start_job(directory);
    ASSERT_GT(job.pid, 0);
    PtySession& session = *job.session;
    ASSERT_TRUE(session.wait_until(row_is(4, name_prompt))) << dump(session.screen());
    session.send("sorgente\r\r\r");
    const int writer = open_writer(session, fifo);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "uno\r", 4), 4);
    ASSERT_TRUE(session.wait_until(row_is(8, "uno"))) << dump(session.screen());

    kill(job.pid, SIGTSTP);
    ASSERT_TRUE(session.wait_until([&](const VtermScreen&) {
        return process_state(job.pid) == 'T';
    })) << "not stopped";
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    session.screen().feed("\x1b[0m\x1b[H\x1b[2J$ fg\r\n");
    kill(job.pid, SIGCONT);
    ASSERT_TRUE(session.wait_until([&](const VtermScreen& vt) {
        return raw(session.modes()) && vt.cell(1, 1).bg == 4 && vt.cell(25, 80).bg == 4 &&
               vt.text(8) == "uno";
    })) << dump(session.screen());

    ASSERT_EQ(write(writer, "due\r", 4), 4);
    close(writer);
    const auto status = session.wait_exit();
    ASSERT_TRUE(status) << dump(session.screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(directory.read("STRATTO.TXT"), "uno\r\ndue\r\n");
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedAndContinued,
                         ::testing::Values(StopCase{"TerminalStop", SIGTSTP, true},
                                           StopCase{"Stop", SIGSTOP, false}),
                         CaseName());

}  // namespace

namespace {

class SignalDuringTheListing : public ::testing::TestWithParam<int> {};

// The listing waits in its pager; the signal ends the pager and the rest of the listing too,
// and then the program, by that signal.
TEST_P(SignalDuringTheListing, EndsTheListingsProcessesToo)
{
    const int signal = GetParam();
    TempDirectory directory;
    for (int file = 10; file < 50; ++file) directory.write("file" + std::to_string(file), "");
    auto session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("\r");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(25).find("More") != std::string::npos;
    })) << dump(session->screen());
    kill(session->pid(), signal);
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << "still waiting for the pager\n" << dump(session->screen());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    EXPECT_EQ(processes_in_session(session->pid()), 0) << "the pager outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheListing, ::testing::Values(SIGTERM, SIGUSR2),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// A command that takes no notice of the signal passed on to it (it ignores SIGTERM, and has
// set the terminal raw) is ended for good soon after, and the terminal comes back as it was.
TEST(Listing, ACommandThatOutlivesTheSignalIsEndedAndTheModesComeBack)
{
    TempDirectory directory;
    const std::string command = "#!/bin/sh\nstty raw -echo\ntrap '' TERM\necho pronto\nsleep 30\n";
    directory.write("deafsh", command);
    std::filesystem::permissions(directory.path() / "deafsh", std::filesystem::perms::owner_all);
    auto session = PtySession::run_program(STRATTO_BINARY,
                                           {"COMSPEC=" + (directory.path() / "deafsh").string()},
                                           directory.path().string());
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("\r");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return find_row(vt, "pronto") > 0;
    })) << dump(session->screen());
    const auto sent = std::chrono::steady_clock::now();
    kill(session->pid(), SIGTERM);
    const auto status = session->wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << "still waiting for the command";
    const auto took = ending_took(*session, sent);
    EXPECT_LE(took, ending_bound);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
    EXPECT_EQ(processes_in_session(session->pid()), 0) << "the command outlived the program";
}

// Quitting the pager early ends the listing: `ls`, still writing into the pipe, is ended by
// SIGPIPE at its default action. Kept ignored from the program, it would get EPIPE and say so.
TEST(Listing, QuittingThePagerEarlyEndsTheListingQuietly)
{
    TempDirectory directory;
    // Far more than a pipe holds: ls is still writing when the pager goes.
    for (int file = 100; file < 700; ++file)
        directory.write("file" + std::to_string(file) + std::string(200, 'x'), "");
    auto session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt)));
    session->send("\r");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.text(25).find("More") != std::string::npos;
    })) << dump(session->screen());
    session->send("q");
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return find_row(vt, name_prompt, 5) > 0;
    })) << dump(session->screen());
    const std::string& output = session->output();
    EXPECT_EQ(output.find("Broken pipe"), std::string::npos) << dump(session->screen());
    EXPECT_EQ(output.find("write error"), std::string::npos) << dump(session->screen());
}

// Ctrl+Z in the pager stops the listing's job: the program, which waits for it, stops with
// it, as one job to the shell, with the terminal as it was found. Continued, it waits for the
// listing again, and a signal then ends them all.
TEST(JobControl, AStopInTheListingStopsTheProgramToo)
{
    TempDirectory directory;
    for (int file = 10; file < 50; ++file) directory.write("file" + std::to_string(file), "");
    Job job = start_job(directory);
    ASSERT_GT(job.pid, 0);
    PtySession& session = *job.session;
    ASSERT_TRUE(session.wait_until(row_is(4, name_prompt))) << dump(session.screen());
    session.send("\r");
    ASSERT_TRUE(session.wait_until([](const VtermScreen& vt) {
        return vt.text(25).find("More") != std::string::npos;
    })) << dump(session.screen());
    session.send("\x1a");
    ASSERT_TRUE(session.wait_until([&](const VtermScreen&) {
        return process_state(job.pid) == 'T';
    })) << "the program goes on while its listing is stopped";
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));

    kill(job.pid, SIGCONT);
    ASSERT_TRUE(
        session.wait_until([&](const VtermScreen&) { return process_state(job.pid) != 'T'; }));
    kill(job.pid, SIGTERM);
    const auto status = session.wait_exit();
    ASSERT_TRUE(status) << dump(session.screen());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    EXPECT_EQ(processes_in_session(session.pid()), 0) << "the pager outlived the program";
}

// ---- Closed standard streams and no controlling terminal --------------------------------------

TEST(StartUp, AClosedStandardInputReadsAsAnEmptyOne)
{
    TempDirectory directory;
    const std::string path = directory.path().string();
    auto session = PtySession::run([&] {
        close(0);
        exec_program(path);
        return 127;
    });
    // Nothing is typed: the run ends by itself, as with an empty redirected input, which ends
    // before the answer.
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << "it waits for a line from the terminal\n" << dump(session->screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(session->screen().text(4),
              name_prompt + " " + dialogue::on_screen(dialogue::missing("")))
        << dump(session->screen());
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

TEST(StartUp, AClosedStandardOutputDiscardsTheTextAndTheScreenStaysClean)
{
    TempDirectory directory;
    directory.write("a.txt", "riga\r");
    const std::string path = directory.path().string();
    auto session = PtySession::run([&] {
        close(1);
        exec_program(path);
        return 127;
    });
    ASSERT_TRUE(session->wait_until([](const VtermScreen& vt) {
        return vt.cursor_visible() && vt.cell(25, 80).bg == 4;
    })) << dump(session->screen());
    session->send("a.txt\r1\r\r");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << dump(session->screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const VtermScreen& vt = session->screen();
    EXPECT_EQ(vt.text(1), "a.txt") << dump(vt);
    EXPECT_EQ(session->output().find("Durante"), std::string::npos)
        << "the text for standard output reached the terminal";
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

// `setsid` typed at a shell: descriptors 0, 1 and 2 are the terminal, but the program has no
// controlling terminal, so /dev/tty cannot be opened.
TEST(StartUp, WithoutAControllingTerminalTheStandardStreamsTerminalIsTheScreen)
{
    TempDirectory directory;
    directory.write("a.txt", "riga\r");
    const std::string path = directory.path().string();
    auto session = PtySession::run([&] {
        const pid_t program = fork();
        if (program == 0) {
            if (setsid() < 0) _exit(125);
            exec_program(path);
        }
        int status = 0;
        while (waitpid(program, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    });
    ASSERT_TRUE(session->wait_until(row_is(4, name_prompt))) << dump(session->screen());
    EXPECT_TRUE(raw(session->modes()));
    session->send("a.txt\r1\r\r");
    const auto status = session->wait_exit();
    ASSERT_TRUE(status) << dump(session->screen());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_GT(find_row(session->screen(), "riga"), 0) << dump(session->screen());
    EXPECT_GT(find_row(session->screen(), dialogue::on_screen(dialogue::the_end)), 0);
    EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
}

}  // namespace
}  // namespace stratto::test
