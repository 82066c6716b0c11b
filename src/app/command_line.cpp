// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <string>
#include <string_view>

#include "failures/error_line.h"
#include "failures/exit_status.h"
#include "system/calls.h"
#include "system/error_output.h"
#include "text/cp437.h"

namespace stratto {
namespace {

constexpr std::string_view usage =
    "Usage: stratto [-l] [-r] [-p N] [--] [FILE]\n"
    "       stratto -c [-l] [--crlf] [--] [FILE]...\n"
    "       stratto --help | --version\n"
    "Turn any file into readable text: stratto keeps the printable ASCII characters\n"
    "of FILE, breaks them into lines of at most 79, shows them on an 80x25 text\n"
    "screen and, unless told only to read, writes them to STRATTO.TXT in the current\n"
    "directory. It talks Italian, in code page 437. With -c it is a filter: no\n"
    "dialogue, no screen, no keys; the lines of each FILE go to standard output.\n"
    "\n"
    "FILE, -r and -p answer the questions of the dialogue as if they had been typed\n"
    "at the prompts; the questions they leave open are asked.\n"
    "  FILE               the file to convert: a path as it stands, any name\n"
    "  -r, --read-only    only show the lines; STRATTO.TXT is left alone\n"
    "  -p, --page-size N  stop after every N lines until Return; 0: no stops\n"
    "  -l, --line-feeds   a line feed ends a line too, but not right after a CR\n"
    "  -c, --stdout       the filter: each FILE in turn, its lines ended by LF on\n"
    "                     standard output; with no FILE, or for -, standard input\n"
    "      --crlf         with -c: end the lines with CR LF, as STRATTO.TXT does\n"
    "  --                 what follows is FILE, even when it begins with -\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the version and the licence and exit\n"
    "\n"
    "During the conversion 1 stops the output and Esc ends the run; at a stop,\n"
    "Return goes on. With standard input redirected every byte is one key: end\n"
    "each answer with a carriage return (byte 13) and give one more byte for every\n"
    "line converted. setsid keeps the terminal out of a scripted run:\n"
    "\n"
    "  yes x | tr -d '\\n' | setsid -w stratto -r -p 0 notes.txt > log\n"
    "\n"
    "The manual page, man stratto, describes the whole dialogue and every key.\n";

// STRATTO_VERSION has to be a string literal, because it is joined with its neighbours at compile
// time.
constexpr std::string_view version = "stratto " STRATTO_VERSION "\nLicense: MIT\n";

// A long option returns its short letter plus this, so that a refusal can name the option
// as it was written. --crlf has no short form: its letter is for this table alone.
constexpr int long_form = 0x100;
// The letter must differ from every one the switch in parse_command_line handles, since that
// switch drops long_form before it compares. Case counts, so 'C' does not clash with the 'c' of
// --stdout.
constexpr char crlf_letter = 'C';
// The leading colon makes getopt_long return ':' for a missing value instead of '?', which
// refusal_of relies on to tell the two apart. The colon after p gives that letter a required
// value.
constexpr std::string_view short_options = ":rp:lchV";
// With a null flag pointer getopt_long returns the last field: --read-only gives 0x172 where -r
// gives 0x72. The all-null entry ends the table for getopt_long, so loops over the array must skip
// its null name.
constexpr std::array<option, 8> long_options{{
    {"read-only", no_argument, nullptr, long_form + 'r'},
    {"page-size", required_argument, nullptr, long_form + 'p'},
    {"line-feeds", no_argument, nullptr, long_form + 'l'},
    {"stdout", no_argument, nullptr, long_form + 'c'},
    {"crlf", no_argument, nullptr, long_form + crlf_letter},
    {"help", no_argument, nullptr, long_form + 'h'},
    {"version", no_argument, nullptr, long_form + 'V'},
    {nullptr, 0, nullptr, 0},
}};

// The option `found` names, as it was written: "-p", or "--page-size" for any abbreviation.
std::string written(int found)
{
    if (found < long_form) return std::string("-") + static_cast<char>(found);
    for (const option& entry : long_options)
        if (entry.name != nullptr && entry.val == found) return std::string("--") + entry.name;
    return "?";
}

// The usual refusal of an argument getopt_long did not take: `found` is ':' for a missing
// value, '?' for the rest.
std::string refusal_of(int found, const char* argument)
{
    // getopt_long leaves the value of a known long option in optopt when that option was misused:
    // --page-size without a value, or --help=x with one it does not take. An unknown or ambiguous
    // long name leaves 0 there, and a short option leaves its letter.
    if (optopt >= long_form) {
        const std::string name = shell_quoted(written(optopt));
        return found == ':' ? "option " + name + " requires an argument"
                            : "option " + name + " doesn't allow an argument";
    }
    if (optopt != 0) {
        const std::string letter = shell_quoted(std::string(1, static_cast<char>(optopt)));
        return found == ':' ? "option requires an argument -- " + letter
                            : "invalid option -- " + letter;
    }
    // A long option that is no option's name, or the start of more than one.
    const std::string_view text = argument;
    // The name lies between the two dashes and any '=': "--lin=3" gives "lin". Without '=' the
    // count is npos - 2, still far beyond the end, so the rest of the text is taken.
    const std::string_view name = text.substr(2, text.find('=') - 2);
    std::string possibilities;
    int matches = 0;
    for (const option& entry : long_options) {
        // The null test must come first, as a string_view cannot be built from a null pointer.
        if (entry.name == nullptr || !std::string_view(entry.name).starts_with(name)) continue;
        possibilities += ' ';
        possibilities += shell_quoted(std::string("--") + entry.name);
        ++matches;
    }
    // The present names all differ in their first letter, so only an empty name, as in "--=x",
    // matches more than one.
    if (matches > 1)
        return "option " + shell_quoted(text) + " is ambiguous; possibilities:" + possibilities;
    return "unrecognized option " + shell_quoted(text);
}

// Signs, spaces and the empty text are refused; the empty case needs its own test because all_of
// is true for no characters. The length has no limit here.
bool is_whole_decimal(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An answer that cannot be written whole (a full disk, a closed standard output) is said
// on standard error as any failing standard output is, and ends with status 1.
int answer(std::string_view text)
{
    const WriteOutcome outcome = write_whole(1, text.data(), text.size());
    if (outcome.whole()) return exit_status::success;
    // A write that stopped short without an error number is reported as EIO, so the line still has
    // a cause to give.
    write_error_line(FailureCause{"standard output", {}, outcome.error > 0 ? outcome.error : EIO});
    return exit_status::failure;
}

}  // namespace

// Writes nothing itself: the first error met is returned for the caller to print. Which options go
// together is judged only after the loop, so their order does not matter and --help still answers
// after a clashing pair such as -c -r.
CommandLineRequest parse_command_line(int argc, char** argv)
{
    GivenAnswers given;
    std::string read_only_option;  // as written, for a refusal that names it
    std::string page_size_option;
    std::string filter_option;
    bool crlf = false;
    // The caller's messages are the refusals below, through the one standard-error writer.
    opterr = 0;
    // In glibc 0, unlike 1, also resets the scan inside a bundle of short options.
    optind = 0;  // from the start, whatever an earlier call read
    for (;;) {
        const int found =
            getopt_long(argc, argv, short_options.data(), long_options.data(), nullptr);
        if (found == -1) break;
        // The argument passed is the refused one only for long options, where optind has already
        // moved past it. Within a short bundle optind may not have moved yet, but refusal_of then
        // works from optopt alone.
        if (found == '?' || found == ':') return UsageError{refusal_of(found, argv[optind - 1])};
        // The remainder brings both spellings to one case: 0x172 and 0x72 both become 'r'.
        switch (found % long_form) {
        case 'r':
            given.read_only = true;
            read_only_option = written(found);
            break;
        case 'p':
            if (!is_whole_decimal(optarg))
                return UsageError{"invalid page size " + shell_quoted(optarg) +
                                  ": not a whole decimal number"};
            // The digits stay text, like a typed answer, so no number can overflow here. When -p
            // is repeated each value is checked and the last one stays.
            given.page_size = cp437::from_utf8(optarg);
            page_size_option = written(found);
            break;
        case 'l': given.line_feeds = true; break;
        case 'c':
            given.filter = true;
            filter_option = written(found);
            break;
        case crlf_letter: crlf = true; break;
        case 'h': return ShowText{usage};
        case 'V': return ShowText{version};
        default: return UsageError{"invalid option -- " + shell_quoted(written(found))};
        }
    }

    // getopt_long has moved the operands behind the options by now, so everything from optind on
    // is an operand, including whatever followed "--".
    const std::span<char*> operands(argv + optind, static_cast<std::size_t>(argc - optind));
    if (given.filter) {
        const auto refuse_with_filter = [&](const std::string& option) {
            return UsageError{"option " + shell_quoted(option) + " cannot go with " +
                              shell_quoted(filter_option)};
        };
        // An empty string means the option was not given; if both were, the read-only one is
        // named.
        if (!read_only_option.empty()) return refuse_with_filter(read_only_option);
        if (!page_size_option.empty()) return refuse_with_filter(page_size_option);
        given.crlf = crlf;
        given.filter_files.assign(operands.begin(), operands.end());
        // The filter thus gets at least one name, "-" standing for standard input.
        if (given.filter_files.empty()) given.filter_files.emplace_back("-");
        return given;
    }
    if (crlf) return UsageError{"option '--crlf' goes only with '-c' (--stdout)"};
    // The file stays unset, which leaves its question to the dialogue.
    if (operands.empty()) return given;
    if (operands.size() > 1) return UsageError{"extra operand " + shell_quoted(operands[1])};
    const std::string_view file = operands[0];
    if (file.empty()) return UsageError{"the FILE name is empty"};
    // Standard input gives the answers and the keys; a file of that name is ./-
    if (file == "-")
        return UsageError{"'-' cannot be FILE: standard input gives the answers and keys"};
    given.file = std::string(file);
    return given;
}

std::variant<GivenAnswers, int> read_command_line(int argc, char** argv)
{
    CommandLineRequest read = parse_command_line(argc, argv);
    // get_if gives an lvalue, so without the move the answers would be copied into the result.
    if (auto* given = std::get_if<GivenAnswers>(&read)) return std::move(*given);
    if (const auto* shown = std::get_if<ShowText>(&read)) return answer(shown->text);
    write_usage_error(std::get<UsageError>(read).error);
    return exit_status::usage;
}

}  // namespace stratto
