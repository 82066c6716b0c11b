// SPDX-License-Identifier: MIT
// Runs a command on a pseudo-terminal of 80x25 whose other end reads and discards everything as
// fast as it can, typing answers when the output shows their prompts.
//   pty_drain [--count FILE] [--answer MARKER TEXT]... [--key MS TEXT | --terminate MS]
//             [--latency FILE] [--refuse MARKER] -- COMMAND [ARG]...
// Each TEXT is typed (a "\r" is added) once MARKER has appeared in the output after the previous
// answer. --count writes the number of bytes the terminal received to FILE. --key types TEXT as
// it is MS milliseconds after the last answer, and --terminate sends the command SIGTERM then
// instead; --latency writes the seconds from then to the command's end to FILE, and --refuse
// fails (status 3) when MARKER appears after the key. A command that SIGTERM ends, when it was
// sent, ends with status 0.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Answer {
    std::string marker;
    std::string text;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Answer> answers;
    const char* count_path = nullptr;
    const char* latency_path = nullptr;
    int key_after_ms = -1;
    std::string key;
    bool terminate = false;  // the "key" is SIGTERM
    std::string refused;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view arg = argv[at];
        if (arg == "--") {
            ++at;
            break;
        }
        if (arg == "--count" && at + 1 < argc) {
            count_path = argv[++at];
        } else if (arg == "--answer" && at + 2 < argc) {
            answers.push_back({argv[at + 1], std::string(argv[at + 2]) + "\r"});
            at += 2;
        } else if (arg == "--key" && at + 2 < argc) {
            key_after_ms = std::atoi(argv[at + 1]);
            key = argv[at + 2];
            at += 2;
        } else if (arg == "--terminate" && at + 1 < argc) {
            key_after_ms = std::atoi(argv[++at]);
            terminate = true;
        } else if (arg == "--latency" && at + 1 < argc) {
            latency_path = argv[++at];
        } else if (arg == "--refuse" && at + 1 < argc) {
            refused = argv[++at];
        } else {
            std::fprintf(stderr,
                         "usage: pty_drain [--count FILE] [--answer MARKER TEXT]... [--key MS TEXT "
                         "| --terminate MS] [--latency FILE] [--refuse MARKER] -- COMMAND...\n");
            return 2;
        }
    }
    if (at >= argc) return 2;

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[at], argv + at);
        std::perror(argv[at]);
        _exit(127);
    }

    using Clock = std::chrono::steady_clock;
    std::uint64_t received = 0;
    std::size_t next_answer = 0;
    std::string recent;  // the tail of the output, where a marker is looked for
    std::vector<char> buffer(1 << 16);
    Clock::time_point key_due{};
    Clock::time_point key_typed{};
    bool key_pending = key_after_ms >= 0 && answers.empty();
    if (key_pending) key_due = Clock::now() + std::chrono::milliseconds(key_after_ms);
    bool refused_seen = false;
    for (;;) {
        if (key_pending) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(key_due - Clock::now()).count();
            pollfd ready{master, POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) == 0) {
                if (Clock::now() < key_due) continue;
                if (terminate) {
                    ::kill(child, SIGTERM);
                } else if (::write(master, key.data(), key.size()) < 0) {
                    break;
                }
                key_typed = Clock::now();
                key_pending = false;
                recent.clear();
                continue;
            }
        }
        const ssize_t got = ::read(master, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO: the command and everything it started have let go
        received += static_cast<std::uint64_t>(got);
        if (!refused.empty() && key_typed != Clock::time_point{} && !refused_seen) {
            recent.append(buffer.data(), static_cast<std::size_t>(got));
            refused_seen = recent.find(refused) != std::string::npos;
            if (recent.size() > 4096) recent.erase(0, recent.size() - 256);
        }
        if (next_answer < answers.size()) {
            recent.append(buffer.data(), static_cast<std::size_t>(got));
            const Answer& answer = answers[next_answer];
            if (recent.find(answer.marker) != std::string::npos) {
                if (::write(master, answer.text.data(), answer.text.size()) < 0) break;
                ++next_answer;
                recent.clear();
                if (next_answer == answers.size() && key_after_ms >= 0) {
                    key_pending = true;
                    key_due = Clock::now() + std::chrono::milliseconds(key_after_ms);
                }
            } else if (recent.size() > 4096) {
                recent.erase(0, recent.size() - 256);
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const Clock::time_point ended = Clock::now();
    if (latency_path != nullptr) {
        if (FILE* out = std::fopen(latency_path, "w")) {
            const std::chrono::duration<double> latency =
                key_typed == Clock::time_point{} ? Clock::duration{} : ended - key_typed;
            std::fprintf(out, "%.6f\n", latency.count());
            std::fclose(out);
        }
    }
    if (refused_seen || (key_after_ms >= 0 && key_typed == Clock::time_point{})) return 3;
    if (count_path != nullptr) {
        if (FILE* out = std::fopen(count_path, "w")) {
            std::fprintf(out, "%llu\n", static_cast<unsigned long long>(received));
            std::fclose(out);
        }
    }
    if (terminate && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
