#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "support/lowercase.h"
#include "tests/processes_test_helpers.h"

namespace spindrel {
namespace {

using testing::game_list;
using testing::LauncherRun;
using testing::ScriptedFacility;
using testing::unique_process_name;

std::string compact(const json::Value& value) { return json::format_compact(value); }

TEST(GetStatus, NothingListedRunningIsAnEmptyObject) {
  LauncherRun run;
  auto api = run.api(game_list({{"Star Tug", unique_process_name()}}));
  EXPECT_EQ(compact(api->get_status()), "{}");
}

TEST(GetStatus, ReportsRunningListedGamesByLowerCasedNameWithTheirIds) {
  LauncherRun run;
  const std::string listed = unique_process_name("-Listed Game.exe");
  const std::string unlisted = unique_process_name();
  // Processes the launcher never started count the same.
  pid_t pid = run.sleepers.start("SPX" + listed.substr(3));
  run.sleepers.start(unlisted);
  auto api = run.api(game_list({{"Listed", listed}, {"Not running", unique_process_name()}}));

  json::Object expected;
  expected.append(lowercase(listed), json::Value::integer(pid));
  EXPECT_EQ(compact(api->get_status()), compact(expected));
}

TEST(GetStatus, KeepsTheIdOfTheProcessMetLastInTheFirstPlaceOfItsName) {
  LauncherRun run;
  ScriptedFacility facility;
  facility.entries = {{30, "A.exe"}, {12, "b.exe"}, {7, "other.exe"}, {41, "a.EXE"}, {5, "B.exe"}};
  auto api = run.api(game_list({{"A", "a.exe"}, {"B", "B.EXE"}}), nullptr, &facility);
  EXPECT_EQ(compact(api->get_status()), R"({"a.exe":41,"b.exe":5})");
}

TEST(GetStatus, AScanThatFailsAnswersWhatItGathered) {
  LauncherRun run;
  ScriptedFacility facility;
  facility.entries = {{30, "a.exe"}};
  facility.scan_failure = "Cannot list the processes in /proc: Input/output error";
  auto api = run.api(game_list({{"A", "a.exe"}}), nullptr, &facility);
  EXPECT_EQ(compact(api->get_status()), R"({"a.exe":30})");
}

}  // namespace
}  // namespace spindrel
