// SPDX-License-Identifier: MIT
#include "failures/error_line.h"

#include <unistd.h>

#include <cerrno>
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

void write_error_line(const FailureCause& cause)
{
    const std::string line = error_line(cause);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(2, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace stratto
