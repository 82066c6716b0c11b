// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "text/text.h"

namespace stratto {

// A sign place (blank or minus), the digits of the magnitude, one blank: " 1234 ", "-5 ".
Text number_text(std::int64_t value);

}  // namespace stratto
