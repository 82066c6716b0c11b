#include <memory>

#include "console/terminal.h"

namespace stratto {

// Interim: no terminal is drawn on yet.
std::unique_ptr<Terminal> open_terminal(bool) { return nullptr; }

}  // namespace stratto
