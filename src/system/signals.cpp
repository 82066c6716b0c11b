// SPDX-License-Identifier: MIT
#include "system/signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "failures/failure.h"
#include "failures/process_end.h"

namespace stratto {

volatile std::sig_atomic_t pending_fatal_signal = 0;

namespace {

// Non-blocking both ends: a handler never waits to write, and a drain stops when it is empty.
int wake_pipe[2] = {-1, -1};

}  // namespace

int wake_pipe_reader() { return wake_pipe[0]; }

void drain_wake_pipe()
{
    char bytes[64];
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {}
}

namespace {

// How often a blocking call is cut short once a fatal signal has come. A signal may land just
// after the last look at it and just before a call that then blocks (a write to a pipe nobody
// reads, the wait for the listing): whatever the call, it returns within this time (EINTR or
// a short count), and the look after it ends the run.
constexpr suseconds_t interrupt_interval_us = 5000;

// The first one counts: the process ends by the signal that asked first. From then on the
// timer's SIGALRM, one of the fatal set, comes back here every interval until the process ends.
extern "C" void note_fatal_signal(int signal)
{
    const int saved_errno = errno;
    if (pending_fatal_signal == 0) {
        pending_fatal_signal = signal;
        const itimerval every{{0, interrupt_interval_us}, {0, interrupt_interval_us}};
        setitimer(ITIMER_REAL, &every, nullptr);  // one system call: safe in a handler
    }
    wake_waits();
    errno = saved_errno;
}

}  // namespace

void install_fatal_signal_handlers()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Without it a signal could come unseen while a wait begins: the start ends instead.
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        raise_failure(failure::too_many_files, "pipe", errno);
    }
    // Every signal whose default action ends the process, except the crashes (the terminal
    // library puts the terminal back before their default action: nothing else is safe then),
    // SIGPIPE (a closed output is an error of the write) and SIGXFSZ (a full medium).
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT}) {
        sigaddset(&fatal, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&fatal, signal);
    struct sigaction action {};
    action.sa_handler = note_fatal_signal;
    // One at a time: of two that come at once, the one the kernel hands over first is noted
    // first, not the one whose handler would run inside the other's.
    action.sa_mask = fatal;
    action.sa_flags = 0;  // no SA_RESTART: a blocked call must return so the signal is noticed
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&fatal, signal) == 1) sigaction(signal, &action, nullptr);
    }
    // A set blocked by whoever started the program would keep every one of them waiting, and
    // the timer's SIGALRM from cutting a blocking call short.
    sigprocmask(SIG_UNBLOCK, &fatal, nullptr);
}

void wake_waits()
{
    if (wake_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], "!", 1);
    }
}

void end_for_fatal_signal() { throw EndNow{pending_fatal_signal}; }

namespace {

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// What the terminal's handlers replaced, put back when it goes.
struct PreviousActions {
    struct sigaction crash[std::size(crash_signals)]{};
    struct sigaction resize {};
    struct sigaction stop {};
    struct sigaction resume {};
};
PreviousActions previous;

// A stack overflow leaves the crash handler no room on the stack that overflowed. Static, so it
// is there until the very end; far more than the handler's few calls need.
alignas(16) char crash_stack[std::size_t{64} * 1024];

}  // namespace

void install_terminal_signal_handlers(const TerminalSignalHandlers& handlers)
{
    stack_t stack{};
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handlers.crash;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &action, &previous.crash[i]);
    action.sa_handler = handlers.resize;
    action.sa_flags = SA_RESTART;  // a resize must not break the program's file calls
    sigaction(SIGWINCH, &action, &previous.resize);
    // A continue does not break them either; the wait for keys (poll) wakes up all the same.
    action.sa_handler = handlers.resume;
    sigaction(SIGCONT, &action, &previous.resume);
    action.sa_handler = handlers.stop;
    sigaction(SIGTSTP, &action, &previous.stop);
}

void remove_terminal_signal_handlers()
{
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &previous.crash[i], nullptr);
    sigaction(SIGWINCH, &previous.resize, nullptr);
    sigaction(SIGTSTP, &previous.stop, nullptr);
    sigaction(SIGCONT, &previous.resume, nullptr);
}

void end_by_default_action(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}

void crash_by_default_action(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void stop_by_default_action()
{
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &stop, &mine);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    raise(SIGTSTP);  // blocked while its handler runs: it stops the process when unblocked
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
}

InterruptsIgnored::InterruptsIgnored()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_interrupt_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
}

InterruptsIgnored::~InterruptsIgnored()
{
    sigaction(SIGINT, &saved_interrupt_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
}

OutputStopBlocked::OutputStopBlocked()
{
    sigset_t output_stop;
    sigemptyset(&output_stop);
    sigaddset(&output_stop, SIGTTOU);
    sigprocmask(SIG_BLOCK, &output_stop, &saved_);
}

OutputStopBlocked::~OutputStopBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void give_child_default_signals(posix_spawnattr_t& attributes)
{
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

}  // namespace stratto
