// SPDX-License-Identifier: MIT
#include "system/error_output.h"

#include "failures/error_line.h"
#include "system/calls.h"

namespace stratto {

void write_standard_error(std::string_view lines)
{
    [[maybe_unused]] const WriteOutcome outcome = write_whole(2, lines.data(), lines.size());
}

void write_error_line(const FailureCause& cause) { write_standard_error(error_line(cause)); }

void write_usage_error(std::string_view error) { write_standard_error(usage_error_lines(error)); }

}  // namespace stratto
