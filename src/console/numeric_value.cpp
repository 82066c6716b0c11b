/*
 * Reads a double from text and narrows doubles to single precision, raising a failure on overflow.
 */
#include "console/numeric_value.h"

#include <cmath>
#include <cstdlib>

#include "failures/failure.h"

namespace stratto {

double numeric_value(const Text& text) { return std::strtod(text.c_str(), nullptr); }

float narrow_to_single(double value)
{
    const auto single = static_cast<float>(value);
    // A finite double can land here too: 1e39 is past the float range.
    if (std::isinf(single)) raise_failure(failure::overflow);
    return single;
}

}  // namespace stratto
