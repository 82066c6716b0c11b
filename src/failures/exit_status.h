// SPDX-License-Identifier: MIT
#pragma once

namespace stratto {

// The statuses the process ends with, as the shell sees them. A run that a signal ends gives
// none of these: it ends by that signal, so the shell sees 128 plus its number.
namespace exit_status {
inline constexpr int success = 0;
inline constexpr int failure = 1;  // something failed; its line is on standard error
inline constexpr int usage = 2;    // the command line was refused; nothing was touched
}  // namespace exit_status

}  // namespace stratto
