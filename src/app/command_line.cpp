// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstdio>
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

// 1 when the text could not be written whole (a full disk, a closed standard output).
int put(std::string_view text, std::FILE* stream)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written ? 0 : 1;
}

}  // namespace

std::optional<int> answer_arguments(int argc, const char* const* argv)
{
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() <= 1) return std::nullopt;
    const std::string_view first = arguments[1];
    if (arguments.size() == 2 && first == "--help") return put(usage, stdout);
    if (arguments.size() == 2 && first == "--version") return put(version, stdout);
    // An option that would be known alone is still wrong with company: the company is named.
    const std::string_view unexpected =
        first == "--help" || first == "--version" ? arguments[2] : first;
    const std::string report =
        "stratto: unexpected argument '" + std::string(unexpected) + "'\nTry 'stratto --help'.\n";
    put(report, stderr);
    return 2;
}

}  // namespace stratto
