// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace stratto {

// 1..255 are the ordinary failures a trap may take; 0x9000 and above are the system's own.
using FailureCode = std::uint16_t;

namespace failure {
inline constexpr FailureCode illegal_function_call = 5;
inline constexpr FailureCode overflow = 6;
inline constexpr FailureCode out_of_memory = 7;
inline constexpr FailureCode type_mismatch = 13;
inline constexpr FailureCode out_of_string_space = 14;
inline constexpr FailureCode device_timeout = 24;
inline constexpr FailureCode device_fault = 25;
inline constexpr FailureCode bad_file_name_or_number = 52;
inline constexpr FailureCode file_not_found = 53;
inline constexpr FailureCode bad_file_mode = 54;
inline constexpr FailureCode file_already_open = 55;
inline constexpr FailureCode device_io_error = 57;
inline constexpr FailureCode disk_full = 61;
inline constexpr FailureCode input_past_end = 62;
inline constexpr FailureCode bad_record_number = 63;
inline constexpr FailureCode bad_file_name = 64;
inline constexpr FailureCode too_many_files = 67;
inline constexpr FailureCode device_unavailable = 68;
inline constexpr FailureCode permission_denied = 70;
inline constexpr FailureCode disk_not_ready = 71;
inline constexpr FailureCode disk_media_error = 72;
inline constexpr FailureCode advanced_feature_unavailable = 73;
inline constexpr FailureCode path_access_error = 75;
inline constexpr FailureCode path_not_found = 76;
inline constexpr FailureCode break_key = 0x800D;
inline constexpr FailureCode stack_exhausted = 0x9007;
inline constexpr FailureCode first_unlocated = 0x9800;
}  // namespace failure

inline constexpr bool is_ordinary_failure(FailureCode code) { return code >= 1 && code <= 255; }

// What failed and why, for the line standard error gets: the thing (the Linux path that was
// opened, its bytes as they are, or a name such as "standard input"), and a reason text, an
// errno, or both ("cannot be started: No such file or directory").
struct FailureCause {
    std::string what;
    std::string reason;
    int error = 0;
};

// The cause of a run that memory could not hold. Short enough to be built without memory.
inline FailureCause memory_cause() { return FailureCause{"memory", {}, ENOMEM}; }

// The one exception type a failure travels as, from where it is raised to the one trap.
// The cause is shared, so that a copy of the exception never throws.
class Failure final : public std::exception {
public:
    explicit Failure(FailureCode code) noexcept : code_(code) {}
    Failure(FailureCode code, FailureCause cause)
        : code_(code), cause_(std::make_shared<const FailureCause>(std::move(cause)))
    {}
    [[nodiscard]] FailureCode code() const noexcept { return code_; }
    // nullptr when the raiser gave none.
    [[nodiscard]] const std::shared_ptr<const FailureCause>& cause() const noexcept
    {
        return cause_;
    }
    // This failure with `what` as its thing, where the raiser could not know it (a name rule,
    // the number reading): the reason stays the raiser's.
    [[nodiscard]] Failure naming(std::string_view what) const;
    [[nodiscard]] const char* what() const noexcept override { return "stratto failure"; }

private:
    FailureCode code_;
    std::shared_ptr<const FailureCause> cause_;
};

[[noreturn]] inline void raise_failure(FailureCode code) { throw Failure(code); }
[[noreturn]] inline void raise_failure(FailureCode code, std::string_view what, int error)
{
    throw Failure(code, FailureCause{std::string(what), {}, error});
}
[[noreturn]] inline void raise_failure(FailureCode code, std::string_view what,
                                       std::string_view reason, int error = 0)
{
    throw Failure(code, FailureCause{std::string(what), std::string(reason), error});
}

}  // namespace stratto
