// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/key.h"

namespace stratto {

// What a line's key step does with the key it takes: Esc ends the run, "1" stops the output,
// and so does the count of lines since the last stop reaching the page size. The key step asks
// it of every line; a run of lines asks it how many lines may pass before one it could stop.
struct StopRule {
    enum class Step : std::uint8_t { go_on, stop, leave };
    static constexpr char leave_key = 27;  // Esc
    static constexpr char stop_key = '1';

    float page_size = -1;
    // 2^24: single precision counts no further, so the count of lines sticks there.
    static constexpr float most_counted = 16777216.0F;

    // For the line whose key step took `key` and brought the count to `lines_since_pause`.
    [[nodiscard]] Step step(const PolledKey& key, float lines_since_pause) const
    {
        if (key == std::string_view(&leave_key, 1)) return Step::leave;
        if (key == std::string_view(&stop_key, 1) || page_size == lines_since_pause) {
            return Step::stop;
        }
        return Step::go_on;
    }

    // How many of the lines after `lines_since_pause` go on, when the keys their steps take are
    // `keys_that_go_on` keys that are neither Esc nor "1", and then one that may be either.
    [[nodiscard]] std::size_t lines_before_stop(std::size_t keys_that_go_on,
                                                float lines_since_pause) const
    {
        // Only a whole page size up to 2^24 is ever reached: the count sticks there.
        if (page_size < 1 || page_size > most_counted || page_size != std::floor(page_size)) {
            return keys_that_go_on;
        }
        return std::min(keys_that_go_on,
                        static_cast<std::size_t>(page_size - lines_since_pause) - 1);
    }

    // The count after `lines` more key steps, as single precision counts them one by one.
    [[nodiscard]] static float counted(float lines_since_pause, std::size_t lines)
    {
        return std::min(lines_since_pause + static_cast<float>(lines), most_counted);
    }
};

}  // namespace stratto
