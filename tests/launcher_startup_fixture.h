#pragma once

// The start-up cases' fixture, shared by launcher_startup_test.cc and the Linux-only
// cases of launcher_startup_linux_test.cc.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/launcher_test_support.h"
#include "tests/test_support.h"

namespace spindrel::testing {

inline constexpr const char* kShipped = R"([{"name": "Shipped", "exe": "shipped.exe", "appId": 1}])";

// A copy of the program beside its own shipped catalog, a working folder and a home
// folder, all in one temporary folder.
class Startup : public ::testing::Test {
 protected:
  Startup() {
    std::filesystem::create_directories(root / "work");
    std::filesystem::create_directories(root / "home");
    testing::write_file(root / "app/games.json", kShipped);
  }

  testing::CommandResult get_games(std::optional<std::string> appdata) {
    return testing::run_program(program, ProgramRun{appdata, root / "home", root / "work"},
                                {"call", "get_games"});
  }

  TempDir root;
  std::string program = testing::copy_program_into(root / "app");
};

}  // namespace spindrel::testing
