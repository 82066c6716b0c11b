// SPDX-License-Identifier: MIT
#include "failures/error_line.h"

#include <cstring>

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

}  // namespace stratto
