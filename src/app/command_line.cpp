// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace stratto {
namespace {

constexpr std::string_view usage =
    "Usage: stratto\n"
    "Turn any file into readable text. stratto asks for the name of a file, keeps\n"
    "its printable ASCII characters, breaks them into lines of at most 79, shows\n"
    "them on an 80x25 text screen and, unless told only to read, writes them to\n"
    "STRATTO.TXT in the current directory. It talks Italian, in code page 437.\n"
    "\n"
    "It takes no arguments: it is driven by the answers typed at its prompts.\n"
    "With standard input redirected every byte is one key: end each answer with\n"
    "a carriage return (byte 13) and give one more byte for every line converted.\n"
    "setsid keeps the terminal out of a scripted run:\n"
    "\n"
    "  printf 'notes.txt\\r\\r\\r%s' \"$(head -c 1000 /dev/zero | tr '\\0' x)\" |\n"
    "      setsid -w stratto > log\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and the licence and exit\n"
    "\n"
    "The manual page, man stratto, describes the whole dialogue and every key.\n";

constexpr std::string_view version = "stratto " STRATTO_VERSION "\nLicense: MIT\n";

// An answer that cannot be written whole (a full disk, a closed standard output) is said
// on standard error as any failing standard output is, and ends with status 1.
int answer(std::string_view text)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    const int error = errno != 0 ? errno : EIO;
    const std::string line =
        std::string("stratto: standard output: ") + std::strerror(error) + "\n";
    std::fputs(line.c_str(), stderr);
    return 1;
}

}  // namespace

std::optional<int> answer_arguments(int argc, const char* const* argv)
{
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() <= 1) return std::nullopt;
    const std::string_view first = arguments[1];
    if (arguments.size() == 2 && first == "--help") return answer(usage);
    if (arguments.size() == 2 && first == "--version") return answer(version);
    // An option that would be known alone is still wrong with company: the company is named.
    const std::string_view unexpected =
        first == "--help" || first == "--version" ? arguments[2] : first;
    const std::string report =
        "stratto: unexpected argument '" + std::string(unexpected) + "'\nTry 'stratto --help'.\n";
    std::fputs(report.c_str(), stderr);
    return 2;
}

}  // namespace stratto
