// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "failures/failure.h"

namespace stratto {

// The one line a run that ends by a failure writes to standard error, in English:
// "stratto: <what>: <why>\n", why being the reason, the errno's text, or both. `what` is
// written as name_on_error_line gives it.
std::string error_line(const FailureCause& cause);

// The two lines of a refused command line: the error, then where to look.
std::string usage_error_lines(std::string_view error);

// A name as the standard-error line shows it. A plain name stays as it is; one that is empty,
// begins or ends with a blank, or holds a control character or bytes that are not UTF-8 is
// quoted for a POSIX shell, so that the line stays one line and the name pastes back: '' for
// nothing, 'a'$'\n''b' for "a", a line feed, "b".
std::string name_on_error_line(std::string_view name);

// The same shell quoting, always in quotes: 'b.txt'. For the values a usage error names.
std::string shell_quoted(std::string_view text);

// The cause of a failure whose raiser told none.
FailureCause unknown_cause(FailureCode code);

}  // namespace stratto
