// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

namespace stratto {

// The program's terminal: its descriptor, opened once, and the modes it was found in, read
// once. The display draws on it and puts those modes back at the end; the listing's job hands
// it to its command and puts the same modes back while the program is stopped; the crash and
// stop handlers take them from here too.
struct TerminalDevice {
    int fd = -1;  // -1: no terminal
    termios found{};
    bool have_found = false;  // the modes could be read
};

// Opens the controlling terminal (without one, a new session's, the terminal that standard
// output, else standard input, is) and reads its modes; a second call gives the same
// descriptor. -1 when there is no terminal. Failure 67 when no descriptor is left for it: the
// terminal may well be there, and a run without it would be blind.
int open_terminal_device();
void close_terminal_device();
[[nodiscard]] const TerminalDevice& terminal_device();

// The modes the terminal was found in, put back `when` (TCSANOW, or TCSADRAIN once what was
// written has gone out). False when there are none to put back or the terminal refused them.
bool put_found_modes_back(int when);

}  // namespace stratto
