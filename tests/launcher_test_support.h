#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace spindrel::testing {

// A copy of the built program in `folder`, so that its resource folder is one the test
// fills. Returns the copy's path.
inline std::string copy_program_into(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::string copy = folder + "/" + std::filesystem::path(SPINDREL_BINARY).filename().string();
  std::filesystem::copy_file(SPINDREL_BINARY, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// The environment and working folder one run of the program gets; everything else is
// inherited from the test.
struct ProgramRun {
  std::optional<std::string> appdata = std::nullopt;  // nothing: the variable is removed
  std::optional<std::string> home = std::nullopt;     // HOME on Linux, USERPROFILE on Windows
  std::optional<std::string> working_folder = std::nullopt;
  // Set: the run is killed after this many seconds (exit status 137), so a program that
  // hangs fails its test instead of holding up the whole test run.
  std::optional<int> time_limit_seconds = std::nullopt;
};

// Runs `program` with `args` as `run` says (test_support_linux.cc, test_support_win.cc).
CommandResult run_program(const std::string& program, const ProgramRun& run,
                          const std::vector<std::string>& args);

}  // namespace spindrel::testing
