// SPDX-License-Identifier: MIT
#include "support/named_case.h"

#include <cctype>

namespace stratto::test {

// Starts from the index and an underscore, so name.back() has a character to look at from the
// beginning; "a, b" at index 3 becomes 3_a_b.
std::string TextName::operator()(const ::testing::TestParamInfo<const char*>& info) const
{
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
            name += *c;
        } else if (name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

}  // namespace stratto::test
