#pragma once

#include "text.h"

namespace stratto {

// Interim reading: a decimal number at the start of the text, 0 when there is none.
double numeric_value(const Text& text);
float narrow_to_single(double value);

}  // namespace stratto
