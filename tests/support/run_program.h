// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_directory.h"

namespace stratto::test {

struct ProgramRun {
    std::string output;  // every byte of standard output
    std::string errors;  // every byte of standard error
    int exit_status = -1;
    int signal = 0;
};

// A program started and not yet waited for.
class StartedProgram {
public:
    StartedProgram(const std::filesystem::path& directory, std::string_view input,
                   const std::map<std::string, std::string>& environment,
                   const std::vector<std::string>& arguments = {});
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram();

    [[nodiscard]] int pid() const { return pid_; }
    // Looks at standard output until `done` holds of what it has so far; false when the
    // program ends or `timeout` passes first.
    bool wait_for_output(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    ProgramRun wait();

private:
    TempDirectory streams_;
    int pid_ = -1;
};

// Runs the built program in `directory` with standard input and output redirected to files,
// in a new session so that it has no terminal; `environment` entries are set (an empty value
// removes the variable).
ProgramRun run_program(const std::filesystem::path& directory, std::string_view input,
                       const std::map<std::string, std::string>& environment = {});

// The same with `arguments` on the command line after the program's name.
ProgramRun run_program_with_arguments(const std::filesystem::path& directory,
                                      const std::vector<std::string>& arguments,
                                      std::string_view input);

// The same with every file the program writes limited to `file_size_limit` bytes (SIGXFSZ
// ignored, so a write past it fails with EFBIG) and standard output a pipe, which no limit cuts.
ProgramRun run_program_with_file_limit(const std::filesystem::path& directory,
                                       std::string_view input, std::size_t file_size_limit);

// The same with standard output a pipe of one page whose reader takes the first
// `bytes_to_read` bytes and then goes away: the program's next write finds no reader.
// `arguments` follow the program's name.
ProgramRun run_program_with_leaving_reader(const std::filesystem::path& directory,
                                           std::string_view input, std::size_t bytes_to_read,
                                           const std::vector<std::string>& arguments = {});

}  // namespace stratto::test
