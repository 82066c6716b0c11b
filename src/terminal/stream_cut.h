// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace stratto {

// Where the bytes sent to a terminal may be cut without leaving it inside a unit: a control
// sequence (CSI with its parameters, intermediates and final byte), an escape and the byte
// after it, a UTF-8 character, or one byte. The first such place from `at` on, counting units
// from `from`, where one begins; the end of `bytes` at most.
[[nodiscard]] std::size_t next_cut(std::string_view bytes, std::size_t from, std::size_t at);

}  // namespace stratto
