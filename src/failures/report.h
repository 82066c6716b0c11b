// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "failures/failure.h"
#include "text/text.h"

namespace stratto {

// Where in the program the failing operation was called: a fixed program number and the
// number of the call site.
struct Location {
    std::uint16_t program = 0;
    std::uint16_t site = 0;
};

// The bytes of the report of a failure that no trap takes.
Text failure_report(FailureCode code, Location location);

// The report of a failure at the start, before the dialogue runs: the text alone, with no
// place, since no call site was reached.
Text start_failure_report(FailureCode code);

}  // namespace stratto
