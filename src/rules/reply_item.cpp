// SPDX-License-Identifier: MIT
#include "rules/reply_item.h"

namespace stratto {

// Strips the outer blanks and any quotes from a typed reply; an empty or blank reply gives an
// empty item, not a refusal.
std::optional<Text> reply_item(std::string_view reply)
{
    std::size_t at = reply.find_first_not_of(' ');
    if (at == std::string_view::npos) return Text{};

    if (reply[at] == '"') {
        const std::size_t close = reply.find('"', at + 1);
        // Without a closing quote, everything after the opening one is the item, commas and
        // trailing blanks included.
        if (close == std::string_view::npos) return Text(reply.substr(at + 1));
        const std::size_t rest = reply.find_first_not_of(' ', close + 1);
        if (rest != std::string_view::npos) return std::nullopt;
        return Text(reply.substr(at + 1, close - at - 1));
    }

    const std::size_t comma = reply.find(',', at);
    if (comma != std::string_view::npos) return std::nullopt;
    const std::size_t last = reply.find_last_not_of(' ');
    return Text(reply.substr(at, last - at + 1));
}

}  // namespace stratto
