// SPDX-License-Identifier: MIT
#pragma once

#include "text/text.h"

namespace stratto {

// The number that the leading part of `text` spells, read leniently: a text with no number
// gives 0, and whatever follows the number is ignored. Decimal ("-1.5 E 3", blanks ignored
// anywhere), hexadecimal ("&HFF") and octal ("&O17", "&17"), each with an optional type
// suffix % & ! #. Raises failure 6 when the value is beyond the double range and 13 when a
// % or & suffix does not fit the value. Never gives a negative zero.
[[nodiscard]] double numeric_value(const Text& text);

// The double as a single-precision number, rounded to nearest (ties to even). Raises failure 6
// when the magnitude would round beyond the largest single; tiny magnitudes quietly become a
// subnormal or 0 (always +0).
[[nodiscard]] float narrow_to_single(double value);

}  // namespace stratto
