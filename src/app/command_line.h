// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "program/dialogue.h"

namespace stratto {

// What the command line asks for before anything else of the process is touched.
struct ShowText {
    std::string_view text;  // --help's or --version's, for standard output
};
struct UsageError {
    std::string error;  // the first of the two lines on standard error, after "stratto: "
};
using CommandLineRequest = std::variant<GivenAnswers, ShowText, UsageError>;

// Reads the arguments as getopt_long does: options and operands in any order, short options
// bundled (-rp10), long ones by any unambiguous abbreviation, "--" ending the options. It
// may reorder argv's pointers, as getopt_long does. --help and --version answer where they
// stand: what follows them is not looked at.
CommandLineRequest parse_command_line(int argc, char** argv);

// The answers to give the program, or the exit status of a run that ends here (--help,
// --version, a usage error), once its text is written.
std::variant<GivenAnswers, int> read_command_line(int argc, char** argv);

}  // namespace stratto
