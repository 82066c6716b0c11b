#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text.h"

namespace stratto {

// Interim name checks.
enum class DeviceName { kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };
using CurrentDirectory = std::function<std::optional<Text>(char drive)>;

std::optional<DeviceName> device_name(const Text& name);
Text make_canonical_name(const Text& name, const CurrentDirectory& current_directory);
bool is_pattern(const Text& canonical_name);
Text linux_current_directory(std::string_view getcwd_path);
std::string path_to_open(const Text& typed_name);

}  // namespace stratto
