// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace stratto {

// The one text item a typed reply spells, or nothing when the reply must be typed again
// (a comma after the item, or anything but blanks after a closing quote).
std::optional<Text> reply_item(std::string_view reply);

}  // namespace stratto
