// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace stratto {

// The text of a message key: 0x1000 plus an ordinary failure's code, a system failure's own
// code, or one of the 0x80xx pieces. A key without a row gives "Errore non visualizzabile".
std::string_view message_text(std::uint16_t key);

namespace message {
inline constexpr std::uint16_t restart = 0x8000;
inline constexpr std::uint16_t press_a_key = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t line = 0x800A;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t interruption = 0x800D;
inline constexpr std::uint16_t no_line_number = 0x9400;
}  // namespace message

}  // namespace stratto
