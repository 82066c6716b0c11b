// SPDX-License-Identifier: MIT
#include "support/temp_directory.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace stratto::test {

// Gives a test a uniquely named directory for its files, which lasts as long as the object.
TempDirectory::TempDirectory()
{
    // Short, so that the canonical form of a name in it stays well inside its limit.
    std::string pattern = (std::filesystem::temp_directory_path() / "st-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so `pattern` then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDirectory::~TempDirectory()
{
    // Takes the error, as a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::write(const std::string& name, std::string_view bytes) const
{
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDirectory::read(const std::string& name) const
{
    std::ifstream file(path_ / name, std::ios::binary);
    std::ostringstream bytes;
    // A file that does not exist yet reads as an empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

bool TempDirectory::exists(const std::string& name) const
{
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

}  // namespace stratto::test
