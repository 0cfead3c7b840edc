// remove_custom_game and edit_custom_game: what they store, what they refuse, and what
// becomes of the game's settings, against real files and real processes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/writer.h"
#include "launcher/result_record.h"
#include "tests/catalog_test_support.h"
#include "tests/processes_test_helpers.h"

namespace spindrel {
namespace {

namespace fs = std::filesystem;
using testing::json_of;
using testing::LauncherRun;
using testing::read_file;
using testing::short_process_name;

std::string compact(const json::Value& value) { return json::format_compact(value); }
std::string failure(const std::string& message) { return compact(failure_record(message)); }

constexpr const char* kList =
    R"([{"name": "Shipped", "exe": "Ship.exe", "appId": 7},)"
    R"( {"name": "Mine", "exe": "Mine.exe", "color": "#112233", "steamId": null, "icon": null, "note": 1},)"
    R"( {"name": "Other", "exe": "other.exe", "color": "#445566"}])";

json::Value stored(const LauncherRun& run) { return json_of(read_file(run.paths.GAMES_JSON_DEST)); }

TEST(RemoveCustomGame, TakesTheGameOffTheStoredListAndTheIndex) {
  LauncherRun run;
  auto api = run.api(kList);
  fs::copy_file("/bin/true", run.active("Mine.exe"));

  EXPECT_EQ(compact(api->remove_custom_game("MINE.EXE")), R"({"success":true,"exe":"MINE.EXE"})");

  json::Array expected = *json_of(kList).as_array();
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(stored(run), json::Value(expected));
  EXPECT_EQ(api->get_games(), json::Value(expected));
  EXPECT_FALSE(api->game_list().lists("mine.exe"));
  EXPECT_FALSE(fs::exists(run.active("Mine.exe"))) << "the stand-in's file is tidied away";
}

TEST(RemoveCustomGame, RefusesShippedUnknownAndNonTextNamesAndWritesNothing) {
  LauncherRun run;
  auto api = run.api(kList);
  const std::string before = read_file(run.paths.GAMES_JSON_DEST);
  EXPECT_EQ(compact(api->remove_custom_game("ship.exe")),
            failure("Cannot remove \"Shipped\" (ship.exe): it ships with the launcher and would come "
                    "back at the next catalog merge. Hide it instead."));
  EXPECT_EQ(compact(api->remove_custom_game("nobody.exe")),
            failure("Cannot remove the game nobody.exe: no listed game has that exe name"));
  EXPECT_EQ(compact(api->remove_custom_game(json::Value::integer(3))),
            failure("Cannot remove a game by the exe name 3: an exe name is text"));
  EXPECT_EQ(read_file(run.paths.GAMES_JSON_DEST), before);
}

TEST(RemoveCustomGame, ACustomGameBesideAShippedOneOfTheSameNameLeavesTheShippedOne) {
  LauncherRun run;
  auto api = run.api(R"([{"name": "Shipped", "exe": "Ship.exe", "appId": 7},)"
                     R"( {"name": "Mine", "exe": "SHIP.exe", "color": null}])");
  EXPECT_EQ(compact(api->remove_custom_game("ship.exe")), R"({"success":true,"exe":"ship.exe"})");
  EXPECT_EQ(stored(run), json_of(R"([{"name": "Shipped", "exe": "Ship.exe", "appId": 7}])"));
  EXPECT_TRUE(api->game_list().lists("ship.exe"));
}

TEST(RemoveCustomGame, AGameThatRunsIsNotRemoved) {
  LauncherRun run;
  const std::string exe = short_process_name();
  auto api = run.api(testing::game_list({{"Busy", exe}}));
  run.sleepers.start(exe);
  EXPECT_EQ(compact(api->remove_custom_game(exe)),
            failure("Cannot remove " + exe + " while it runs: stop it first"));
  EXPECT_TRUE(api->game_list().lists(exe));
}

TEST(RemoveCustomGame, AFailedWriteAnswersTheSystemsTextAndKeepsTheFile) {
  LauncherRun run;
  auto api = run.api(kList);
  const std::string before = read_file(run.paths.GAMES_JSON_DEST);
  testing::make_read_only(run.paths.GAMES_JSON_DEST);
  json::Value result = api->remove_custom_game("mine.exe");
  EXPECT_EQ(compact(result),
            failure("Cannot open " + run.paths.GAMES_JSON_DEST + " for writing: Permission denied"));
  EXPECT_EQ(read_file(run.paths.GAMES_JSON_DEST), before);
}

TEST(EditCustomGame, ChangesNameExeAndColourInPlaceKeepingTheOtherKeys) {
  LauncherRun run;
  auto api = run.api(kList);
  json::Value result = api->edit_custom_game("mine.exe", "Renamed", "New.exe", "#abcdef");

  const char* edited =
      R"({"name": "Renamed", "exe": "New.exe", "color": "#abcdef", "steamId": null, "icon": null, "note": 1})";
  EXPECT_EQ(compact(result), compact(json_of(std::string(R"({"success": true, "game": )") + edited + "}")));
  json::Array expected = *json_of(kList).as_array();
  expected[1] = json_of(edited);
  EXPECT_EQ(stored(run), json::Value(expected));
  EXPECT_FALSE(api->game_list().lists("mine.exe"));
  EXPECT_TRUE(api->game_list().lists("new.exe"));
}

TEST(EditCustomGame, RefusesWhatAddRefusesAndShippedGames) {
  LauncherRun run;
  auto api = run.api(kList);
  const std::string before = read_file(run.paths.GAMES_JSON_DEST);
  EXPECT_EQ(compact(api->edit_custom_game("Ship.exe", "X", "x.exe", "#000000")),
            failure("Cannot edit \"Shipped\" (Ship.exe): it ships with the launcher; only games you "
                    "added can be changed"));
  EXPECT_EQ(compact(api->edit_custom_game("mine.exe", "X", nullptr, "#000000")),
            failure("Cannot edit the game \"X\": its exe name null is not text"));
  EXPECT_EQ(compact(api->edit_custom_game("gone.exe", "X", "x.exe", "#000000")),
            failure("Cannot edit the game gone.exe: no listed game has that exe name"));
  EXPECT_EQ(read_file(run.paths.GAMES_JSON_DEST), before);
}

TEST(EditCustomGame, TheExeNameOfAGameThatRunsStaysButItsNameMayChange) {
  LauncherRun run;
  const std::string exe = short_process_name();
  auto api = run.api(testing::game_list({{"Busy", exe}}));
  run.sleepers.start(exe);
  EXPECT_EQ(compact(api->edit_custom_game(exe, "Busy", "other.exe", "#123456")),
            failure("Cannot change the exe name of " + exe + " while it runs: stop it first"));
  json::Value renamed = api->edit_custom_game(exe, "Still busy", exe, "#654321");
  EXPECT_EQ(*renamed.as_object()->find("success"), json::Value(true)) << compact(renamed);
}

TEST(EditCustomGame, MarksAndTheLastStartFollowANewExeNameAndGoWithARemovedGame) {
  LauncherRun run;
  auto api = run.api(kList);
  ASSERT_EQ(*api->set_favourite("Mine.exe", true).as_object()->find("success"), json::Value(true));
  ASSERT_EQ(*api->set_hidden("other.exe", true).as_object()->find("success"), json::Value(true));

  api->edit_custom_game("mine.exe", "Mine", "Renamed.exe", "#112233");
  api->remove_custom_game("other.exe");

  json::Value user = api->get_settings();
  EXPECT_EQ(compact(*user.as_object()->find("favourites")), R"(["renamed.exe"])");
  EXPECT_EQ(compact(*user.as_object()->find("hidden")), "[]");
}

}  // namespace
}  // namespace spindrel
