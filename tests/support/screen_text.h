// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "console/screen.h"

namespace stratto::test {

// A row's characters with the blanks at its end dropped.
inline std::string row_text(const Screen& screen, int row)
{
    std::string text;
    for (int column = 1; column <= Screen::columns; ++column) {
        text.push_back(static_cast<char>(screen.cell(row, column).ch));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace stratto::test
