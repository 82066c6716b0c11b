// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "failures/failure.h"
#include "files/canonical_name.h"

namespace {

using namespace stratto;

// Feeds arbitrary bytes as a file name to the name functions and aborts when a result breaks a
// rule. The entry point runs each input through canonical() twice, once per directory callback,
// and passes any name that comes back to check_canonical(). Both callbacks know drive C alone, so
// other drives take the no-directory path.
const CurrentDirectory short_directory = [](char drive) -> std::optional<Text> {
    if (drive == 'C') return "WORK";
    return std::nullopt;
};

// Long enough that most relative names run into the length limit part-way.
const CurrentDirectory long_directory = [](char drive) -> std::optional<Text> {
    // 35 characters plus 80 give a directory of 115.
    if (drive == 'C') return "HOME\\VERYLONGUSERNAME\\PROJECTS\\A.B\\" + Text(80, 'D');
    return std::nullopt;
};

void check(bool condition)
{
    if (!condition) std::abort();
}

std::optional<Text> canonical(const Text& name, const CurrentDirectory& current_directory)
{
    try {
        return make_canonical_name(name, current_directory);
    } catch (const Failure& failure) {
        // A name may be refused with these two codes; another Failure code aborts the run.
        check(failure.code() == failure::bad_file_name ||
              failure.code() == failure::device_unavailable);
        return std::nullopt;
    }
}

void check_canonical(const Text& name, const Text& result)
{
    check(result.size() <= max_canonical_name_length);
    for (char c : result) check(c < 'a' || c > 'z');
    // The size test comes first so that result[1] exists.
    check(result.size() >= 3 && result[1] == ':');
    if (name.size() >= 2 && name[1] == ':')
        check(result[0] == name[0] || result[0] == name[0] - 'a' + 'A');
    (void)is_pattern(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Text name(reinterpret_cast<const char*>(data), size);

    (void)device_name(name);

    if (const auto result = canonical(name, short_directory)) {
        check_canonical(name, *result);
        // Every component under WORK already obeys the rules, so a canonical name is its own
        // canonical form.
        check(canonical(*result, short_directory) == result);
    }
    // No second pass here: the fixed-point check relies on WORK's components.
    if (const auto result = canonical(name, long_directory)) check_canonical(name, *result);

    const std::string path = path_to_open(name);
    check(!path.empty() && path.find('\\') == std::string::npos);
    (void)linux_current_directory(name);
    return 0;
}
