// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

// The checks a typed file name passes before any file is touched: device names, the canonical
// form with its refusals, patterns, and the Linux side of names (current directory, the path
// actually opened). Pure code: the current directory is handed in.
namespace stratto {

enum class DeviceName { kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct DeviceEntry {
    std::string_view name;
    DeviceName device;
};

inline constexpr std::array<DeviceEntry, 9> device_names{{
    {"KYBD", DeviceName::kybd},
    {"SCRN", DeviceName::scrn},
    {"CONS", DeviceName::cons},
    {"COM1", DeviceName::com1},
    {"COM2", DeviceName::com2},
    {"LPT1", DeviceName::lpt1},
    {"LPT2", DeviceName::lpt2},
    {"LPT3", DeviceName::lpt3},
    {"PIPE", DeviceName::pipe},
}};

// The device a name opens when its first four characters (any case) are a device name and the
// fifth is a colon; whatever follows the colon is left to the device open.
[[nodiscard]] std::optional<DeviceName> device_name(const Text& name);

// The current directory of a drive (upper-case letter), from the root without a leading
// separator: "WORK", "HOME\\X", or "" for the root; nullopt when there is no such drive. It may
// raise a failure of its own for a drive whose directory cannot be told.
using CurrentDirectory = std::function<std::optional<Text>(char drive)>;

inline constexpr std::size_t max_canonical_name_length = 129;

// The canonical form of a typed name ("C:\\WORK\\DATA.BIN"), or failure 64 (a bad name) or
// 68 (a relative name on a drive that does not exist).
[[nodiscard]] Text make_canonical_name(const Text& name, const CurrentDirectory& current_directory);

// Whether the last component of a canonical name holds '*' or '?'.
[[nodiscard]] bool is_pattern(const Text& canonical_name);

// The current directory of drive C for a getcwd() result: "/home/x" gives "HOME\\X".
[[nodiscard]] Text linux_current_directory(std::string_view getcwd_path);

// The path handed to the file system for a typed name: "c:\\tmp\\f" gives "/tmp/f", and each
// code from 128 up is the UTF-8 form of its glyph ("citt\x85" gives "città").
[[nodiscard]] std::string path_to_open(const Text& typed_name);

}  // namespace stratto
