#include "files/canonical_name.h"

#include <algorithm>

namespace stratto {

std::optional<DeviceName> device_name(const Text&) { return std::nullopt; }

Text make_canonical_name(const Text& name, const CurrentDirectory&)
{
    Text upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; });
    return upper;
}

bool is_pattern(const Text&) { return false; }

Text linux_current_directory(std::string_view getcwd_path) { return Text(getcwd_path); }

std::string path_to_open(const Text& typed_name)
{
    std::string path = typed_name;
    if (path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':') path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.empty() ? "." : path;
}

}  // namespace stratto
