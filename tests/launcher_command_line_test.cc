#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "json/value.h"
#include "tests/catalog_test_support.h"
#include "tests/launcher_test_support.h"

namespace spindrel {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::json_of;
using testing::ProgramRun;

constexpr const char* kShipped =
    R"([{"name": "Caf\u00e9", "exe": "cafe.exe", "appId": 1}, {"name": "B", "exe": "b.exe", "appId": "2"}])";

class CommandLine : public ::testing::Test {
 protected:
  CommandLine() { testing::write_file(root / "app/games.json", kShipped); }

  CommandResult run(const std::vector<std::string>& args) {
    return testing::run_program(program, ProgramRun{root / "appdata"}, args);
  }

  testing::TempDir root;
  std::string program = testing::copy_program_into(root / "app");
};

// The JSON value of a result printed as one line.
json::Value printed_line(const CommandResult& result) {
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  EXPECT_FALSE(result.out.empty() || result.out.back() != '\n') << result.out;
  return json_of(result.out);
}

TEST_F(CommandLine, GetGamesPrintsTheListOnOneLine) {
  CommandResult result = run({"call", "get_games"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(printed_line(result), json_of(kShipped));
}

TEST_F(CommandLine, AddCustomGamePrintsTheResultAndStoresTheGame) {
  CommandResult result =
      run({"call", "add_custom_game", R"("Star Tug")", R"("startug.exe")", R"("#ff8800")"});

  EXPECT_EQ(result.exit_status, 0) << result.err;
  const char* game =
      R"({"name": "Star Tug", "exe": "startug.exe", "color": "#ff8800", "steamId": null, "icon": null})";
  EXPECT_EQ(printed_line(result),
            json_of(std::string(R"({"success": true, "game": )") + game + "}"));

  CommandResult listed = run({"call", "get_games"});
  json::Array expected = *json_of(kShipped).as_array();
  expected.push_back(json_of(game));
  EXPECT_EQ(printed_line(listed), json::Value(expected));
}

// Names beyond ASCII, and beyond any single code page, arrive as they were given: Windows
// hands main its arguments in the ANSI code page, so the program reads its own command line.
TEST_F(CommandLine, ArgumentsBeyondAsciiArriveUnchanged) {
  const std::string name = "G\xC3\xA1m\xC3\xA9 Qu\xC3\xABst \xE6\xB8\xB8\xE6\x88\x8F \xF0\x9D\x94\x8A";
  const std::string exe = "G\xC3\xA1m\xC3\xA9 Qu\xC3\xABst-Win64-Shipping.exe";
  // JSON texts with the characters themselves, not \u escapes.
  CommandResult result =
      run({"call", "add_custom_game", '"' + name + '"', '"' + exe + '"', R"("#ff8800")"});

  EXPECT_EQ(result.exit_status, 0) << result.err;
  const json::Value printed = printed_line(result);
  const json::Object* game = printed.as_object()->find("game")->as_object();
  ASSERT_NE(game, nullptr) << result.out;
  EXPECT_EQ(game->find("name")->as_string()->view(), name);
  EXPECT_EQ(game->find("exe")->as_string()->view(), exe);
}

TEST_F(CommandLine, WrongCommandLineExitsTwoWithOneLineAndStartsNothing) {
  const std::vector<std::string> cases[] = {
      {"call"},
      {"call", "launch_rocket"},
      {"call", "_cache_icon", R"("a.exe")", "{}"},
      {"call", "_get_icon_url", "{}"},
      {"call", "RodivedAvodidodIVE"},
      {"call", "games"},
      {"call", "add_custom_game", "Star Tug", R"("startug.exe")", R"("#ff8800")"},
      {"call", "launch_game", R"("a.exe)"},
      {"call", "get_games", "1"},
      {"call", "add_custom_game", R"("Star Tug")", R"("startug.exe")"},
      {"--no-such-option"},
      {"--browser-window", "--browser-window"},
      {"--automation", "--browser-window", "--automation"},
      {"--browser-window", "call", "get_games"},
      {"--automation", "--no-such-option"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandResult result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(result.err.empty() || result.err.back() != '\n') << result.err;
    EXPECT_FALSE(fs::exists(root / "appdata")) << "start-up ran";
  }
}

TEST_F(CommandLine, HelpAndVersionExitZero) {
  CommandResult help = run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: spindrel", 0), 0u) << help.out;
  for (const char* operation :
       {"get_games", "add_custom_game", "launch_game", "stop_game", "stop_all", "get_status"}) {
    EXPECT_NE(help.out.find(operation), std::string::npos) << operation;
  }
  EXPECT_EQ(help.out.find("_cache_icon"), std::string::npos);

  CommandResult version = run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("spindrel ") + SPINDREL_VERSION + "\n");
  EXPECT_FALSE(fs::exists(root / "appdata"));
}

}  // namespace
}  // namespace spindrel
