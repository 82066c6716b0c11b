// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace stratto::test {

// The text a conversion of `source` gives, worked out apart from the program's loops: every
// line, the last one too, followed by `line_end`. With `line_feeds`, a LF ends a line as a CR
// does, except directly after a CR.
std::string converted_text(std::string_view source, bool line_feeds, std::string_view line_end);

}  // namespace stratto::test
