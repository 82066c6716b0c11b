// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "failures/failure.h"

namespace stratto {

// The one line a run that ends by a failure writes to standard error, in English:
// "stratto: <what>: <why>\n", why being the reason, the errno's text, or both.
std::string error_line(const FailureCause& cause);

// The cause of a failure whose raiser told none.
FailureCause unknown_cause(FailureCode code);

}  // namespace stratto
