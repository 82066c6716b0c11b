// SPDX-License-Identifier: MIT
#include "system/error_output.h"

#include <string>

#include "failures/error_line.h"
#include "system/calls.h"

namespace stratto {

void write_error_line(const FailureCause& cause)
{
    const std::string line = error_line(cause);
    // Nothing to do when it fails: the run is over, and standard error is where it would be said.
    write_whole(2, line.data(), line.size());
}

}  // namespace stratto
