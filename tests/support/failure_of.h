// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "failures/failure.h"

namespace stratto::test {

// The failure an action raises, or nothing when it raises none.
template <typename Action>
std::optional<FailureCode> failure_of(Action&& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.code();
    }
    return std::nullopt;
}

}  // namespace stratto::test
