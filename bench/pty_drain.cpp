// SPDX-License-Identifier: MIT
// Runs a command on a pseudo-terminal of 80x25 whose other end reads and discards everything as
// fast as it can, typing answers when the output shows their prompts.
//   pty_drain [--count FILE] [--answer MARKER TEXT]... -- COMMAND [ARG]...
// Each TEXT is typed (a "\r" is added) once MARKER has appeared in the output after the previous
// answer. --count writes the number of bytes the terminal received to FILE.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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
        } else {
            std::fprintf(
                stderr,
                "usage: pty_drain [--count FILE] [--answer MARKER TEXT]... -- COMMAND...\n");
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

    std::uint64_t received = 0;
    std::size_t next_answer = 0;
    std::string recent;  // the tail of the output, where a marker is looked for
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(master, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO: the command and everything it started have let go
        received += static_cast<std::uint64_t>(got);
        if (next_answer < answers.size()) {
            recent.append(buffer.data(), static_cast<std::size_t>(got));
            const Answer& answer = answers[next_answer];
            if (recent.find(answer.marker) != std::string::npos) {
                if (::write(master, answer.text.data(), answer.text.size()) < 0) break;
                ++next_answer;
                recent.clear();
            } else if (recent.size() > 4096) {
                recent.erase(0, recent.size() - 256);
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (count_path != nullptr) {
        if (FILE* out = std::fopen(count_path, "w")) {
            std::fprintf(out, "%llu\n", static_cast<unsigned long long>(received));
            std::fclose(out);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
