// SPDX-License-Identifier: MIT
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "failures/failure.h"
#include "rules/numeric_value.h"

// Any bytes as a typed answer: the reading either gives a finite double or raises one of its
// two failures, and so does the narrowing of that double.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const stratto::Text text(reinterpret_cast<const char*>(data), size);
    try {
        const double value = stratto::numeric_value(text);
        if (!std::isfinite(value) || (value == 0 && std::signbit(value))) std::abort();
        const float narrowed = stratto::narrow_to_single(value);
        if (!std::isfinite(narrowed) || (narrowed == 0 && std::signbit(narrowed))) std::abort();
    } catch (const stratto::Failure& f) {
        if (f.code() != stratto::failure::overflow && f.code() != stratto::failure::type_mismatch)
            std::abort();
    }
    return 0;
}
