// SPDX-License-Identifier: MIT
#pragma once

#include "failures/failure.h"

namespace stratto {

// Writes the failure's line (error_line) to descriptor 2, once, whatever it is: nothing is
// done about a failing write.
void write_error_line(const FailureCause& cause);

}  // namespace stratto
