// SPDX-License-Identifier: MIT
#include "failures/error_line.h"

#include <cstring>

#include "failures/fatal_signal.h"

namespace stratto {

std::string error_line(const FailureCause& cause)
{
    std::string line = "stratto: " + cause.what + ": " + cause.reason;
    if (cause.error != 0) {
        if (!cause.reason.empty()) line += ": ";
        line += std::strerror(cause.error);
    }
    line += '\n';
    return line;
}

FailureCause unknown_cause(FailureCode code)
{
    return {"failure " + std::to_string(code), "no cause told", 0};
}

void write_error_line(const FailureCause& cause)
{
    const std::string line = error_line(cause);
    // Nothing to do when it fails: the run is over, and standard error is where it would be said.
    write_whole(2, line.data(), line.size());
}

}  // namespace stratto
