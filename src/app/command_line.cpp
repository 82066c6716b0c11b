// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/error_output.h"
#include "text/cp437.h"

namespace stratto {
namespace {

constexpr std::string_view usage =
    "Usage: stratto [-r | --read-only] [-p N | --page-size N] [--] [FILE]\n"
    "       stratto --help | --version\n"
    "Turn any file into readable text: stratto keeps the printable ASCII characters\n"
    "of FILE, breaks them into lines of at most 79, shows them on an 80x25 text\n"
    "screen and, unless told only to read, writes them to STRATTO.TXT in the current\n"
    "directory. It talks Italian, in code page 437.\n"
    "\n"
    "The options answer the questions of its dialogue as if they had been typed at\n"
    "the prompts; the questions they leave open are asked.\n"
    "  FILE               the file to convert: a path as it stands, any name\n"
    "  -r, --read-only    only show the lines; STRATTO.TXT is left alone\n"
    "  -p, --page-size N  stop after every N lines until Return; 0: no stops\n"
    "  --                 what follows is FILE, even when it begins with -\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and the licence and exit\n"
    "\n"
    "During the conversion 1 stops the output and Esc ends the run; at a stop,\n"
    "Return goes on. With standard input redirected every byte is one key: end\n"
    "each answer with a carriage return (byte 13) and give one more byte for every\n"
    "line converted. setsid keeps the terminal out of a scripted run:\n"
    "\n"
    "  yes x | tr -d '\\n' | setsid -w stratto -r -p 0 notes.txt > log\n"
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
    write_error_line(FailureCause{"standard output", {}, errno != 0 ? errno : EIO});
    return 1;
}

// Built by appends: GCC 12 warns of an overlap in "'" + std::string(...) where there is none.
std::string quoted(std::string_view text)
{
    std::string quote = "'";
    quote += text;
    quote += '\'';
    return quote;
}

int usage_error(const std::string& error)
{
    const std::string report = "stratto: " + error + "\nTry 'stratto --help'.\n";
    std::fputs(report.c_str(), stderr);
    return 2;
}

// What is wrong with `file` as FILE, if anything.
std::optional<std::string> file_refusal(std::string_view file, const GivenAnswers& given)
{
    if (given.file) return "extra operand " + quoted(file);
    if (file.empty()) return "the FILE name is empty";
    // Standard input gives the answers and the keys; a file of that name is ./-
    if (file == "-") return "'-' cannot be FILE: standard input gives the answers and keys";
    return std::nullopt;
}

}  // namespace

// The usual form: options and FILE in any order, short options bundled (-rp10), a long
// option's value after '=' or as the next argument, and everything after "--" is FILE.
// --help and --version answer where they stand; what follows them is not looked at.
std::variant<GivenAnswers, int> read_command_line(int argc, const char* const* argv)
{
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    GivenAnswers given;
    bool options_ended = false;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        const auto next_value = [&]() -> std::optional<std::string_view> {
            if (at + 1 == arguments.size()) return std::nullopt;
            return arguments[++at];
        };

        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            if (const auto refusal = file_refusal(argument, given)) return usage_error(*refusal);
            given.file = std::string(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            const std::string_view name = argument.substr(0, equals);
            std::optional<std::string_view> value;
            if (equals != std::string_view::npos) value = argument.substr(equals + 1);
            const std::string option = quoted(name);
            if (name == "--page-size") {
                if (!value) value = next_value();
                if (!value) return usage_error("option " + option + " needs a value");
                given.page_size = cp437::from_utf8(*value);
            } else if (name != "--help" && name != "--version" && name != "--read-only") {
                return usage_error("unknown option " + option);
            } else if (value) {
                return usage_error("option " + option + " takes no value");
            } else if (name == "--help") {
                return answer(usage);
            } else if (name == "--version") {
                return answer(version);
            } else {
                given.read_only = true;
            }
        } else {
            for (std::size_t letter = 1; letter < argument.size(); ++letter) {
                const char name[] = {'-', argument[letter]};
                const std::string option = quoted(std::string_view(name, sizeof name));
                if (argument[letter] == 'r') {
                    given.read_only = true;
                } else if (argument[letter] == 'p') {
                    std::optional<std::string_view> value;
                    if (letter + 1 < argument.size()) value = argument.substr(letter + 1);
                    else
                        value = next_value();
                    if (!value) return usage_error("option " + option + " needs a value");
                    given.page_size = cp437::from_utf8(*value);
                    break;
                } else {
                    return usage_error("unknown option " + option);
                }
            }
        }
    }
    return given;
}

}  // namespace stratto
