// SPDX-License-Identifier: MIT
#include "failures/failure.h"

namespace stratto {

// Fills in a copy of the shared cause; a thing already named is kept.
Failure Failure::naming(std::string_view what) const
{
    FailureCause named = cause_ ? *cause_ : FailureCause{};
    if (named.what.empty()) named.what = what;
    return {code_, std::move(named)};
}

}  // namespace stratto
