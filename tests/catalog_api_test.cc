#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "launcher/launcher_api.h"
#include "platform/csharp_compiler.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"
#include "support/lowercase.h"
#include "tests/catalog_test_support.h"

namespace spindrel {
namespace {

namespace fs = std::filesystem;
using testing::json_of;
using testing::stored_list;

class LauncherApi : public ::testing::Test {
 protected:
  std::unique_ptr<RodivedAvodidodIVE> make_api() { return make_api(folders.paths); }
  std::unique_ptr<RodivedAvodidodIVE> make_api(const Paths& paths) {
    return std::make_unique<RodivedAvodidodIVE>(
        paths, Services{*processes, *http, *compiler, IconHosts{}});
  }

  testing::CatalogFolders folders;
  std::unique_ptr<platform::ProcessFacility> processes = platform::make_process_facility();
  std::unique_ptr<platform::HttpClient> http = platform::make_http_client();
  std::unique_ptr<platform::CSharpCompiler> compiler = platform::make_csharp_compiler();
};

json::Value custom_record(json::Value name, json::Value exe, json::Value color) {
  json::Object record;
  record.append("name", std::move(name));
  record.append("exe", std::move(exe));
  record.append("color", std::move(color));
  record.append("steamId", nullptr);
  record.append("icon", nullptr);
  return record;
}

json::Value success_with_game(json::Value game) {
  json::Object result;
  result.append("success", true);
  result.append("game", std::move(game));
  return result;
}

// The list in memory, the index that must go with it, and what get_games answers agree.
void expect_index_matches_list(RodivedAvodidodIVE& api) {
  const json::Array& games = api.game_list().games_now();
  std::unordered_map<std::string, std::size_t> expected;
  for (std::size_t i = 0; i < games.size(); ++i) {
    const json::String* exe = games[i].as_object()->find("exe")->as_string();
    ASSERT_NE(exe, nullptr);
    expected[lowercase(*exe)] = i;
  }
  EXPECT_EQ(api.game_list().exe_index_now(), expected);
}

std::string name_of(const std::optional<json::Object>& game) {
  if (!game) return "(not listed)";
  const json::Value* name = game->find("name");
  return name && name->is_string() ? name->as_string()->str() : "(no text name)";
}

TEST_F(LauncherApi, EmptyStartListsNothingAndTheFirstAddCreatesTheStoredList) {
  auto api = make_api();
  EXPECT_EQ(api->get_games(), json::Value(json::Array{}));
  EXPECT_FALSE(folders.has_stored_list());

  json::Value result = api->add_custom_game("Star Tug", "StarTug.exe", "#ff8800");

  json::Value record = custom_record("Star Tug", "StarTug.exe", "#ff8800");
  EXPECT_EQ(result, success_with_game(record));
  EXPECT_EQ(stored_list(folders), json::Value(json::Array{record}));
  EXPECT_EQ(name_of(api->game_list().find("startug.exe")), "Star Tug");
  expect_index_matches_list(*api);
}

TEST_F(LauncherApi, AddedGameComesLastWhileTheCatalogIsUnchanged) {
  const char* shipped =
      R"([{"name": "A", "exe": "a.exe", "appId": 1}, {"name": "B", "exe": "b.exe", "appId": 2}])";
  folders.ship(shipped);
  auto api = make_api();
  EXPECT_EQ(api->get_games(), json_of(shipped));

  api->add_custom_game("Mine", "mine.exe", json::Value(json::Array{json::Value::integer(1)}));
  json::Value games = api->get_games();

  json::Array expected = *json_of(shipped).as_array();
  expected.push_back(
      custom_record("Mine", "mine.exe", json::Value(json::Array{json::Value::integer(1)})));
  EXPECT_EQ(games, json::Value(expected));
  expect_index_matches_list(*api);
}

TEST_F(LauncherApi, ExeNameListedInAnotherLetterCaseGivesTwoRecordsAndTheIndexTheNewOne) {
  folders.ship(R"([{"name": "Shipped", "exe": "Game.exe", "appId": 1}])");
  auto api = make_api();

  api->add_custom_game("Added", "GAME.EXE", "#000");
  EXPECT_EQ(name_of(api->game_list().find("game.exe")), "Added");

  json::Value games = api->get_games();
  ASSERT_EQ(games.as_array()->size(), 2u);
  EXPECT_EQ(name_of(*(*games.as_array())[0].as_object()), "Shipped");
  EXPECT_EQ(name_of(*(*games.as_array())[1].as_object()), "Added");
  EXPECT_EQ(name_of(api->game_list().find("game.exe")), "Added");
  expect_index_matches_list(*api);
}

TEST_F(LauncherApi, StoredRecordsOfOneExeNameAreAllListedAndTheLaterIsIndexed) {
  const char* stored = R"([{"name": "One", "exe": "dup.exe", "color": 1},
                           {"name": "Other", "exe": "other.exe", "color": 1},
                           {"name": "Two", "exe": "DUP.exe", "color": 2}])";
  folders.store(stored);
  auto api = make_api();
  EXPECT_EQ(api->get_games(), json_of(stored));
  EXPECT_EQ(name_of(api->game_list().find("dup.exe")), "Two");
  EXPECT_EQ(api->game_list().exe_index_now().size(), 2u);
}

TEST_F(LauncherApi, NullColourStillMakesACustomRecordThatOutlivesACatalogChange) {
  folders.ship(R"([{"exe": "a.exe", "appId": 1}])");
  auto api = make_api();
  api->add_custom_game("Mine", "mine.exe", nullptr);

  const char* grown = R"([{"exe": "a.exe", "appId": 1}, {"exe": "b.exe", "appId": 2}])";
  folders.ship(grown);
  json::Array expected = *json_of(grown).as_array();
  expected.push_back(custom_record("Mine", "mine.exe", nullptr));
  EXPECT_EQ(api->get_games(), json::Value(expected));
}

TEST_F(LauncherApi, NameThatIsNotTextIsStoredAsPassed) {
  auto api = make_api();
  json::Value name = json::Value::integer(42);
  json::Value result = api->add_custom_game(name, "answer.exe", "#fff");
  EXPECT_EQ(result, success_with_game(custom_record(name, "answer.exe", "#fff")));
  EXPECT_EQ(api->get_games(), json::Value(json::Array{custom_record(name, "answer.exe", "#fff")}));
}

TEST_F(LauncherApi, ExeNameThatIsNotTextIsRefusedAndChangesNothing) {
  const char* stored = R"([{"name": "Kept", "exe": "kept.exe", "color": 1}])";
  folders.store(stored);
  auto api = make_api();
  const json::Value refused[] = {
      json::Value::integer(7),
      json::Value(),
      json::Value(true),
      json::Value(json::Array{"a.exe"}),
      json_of(R"({"exe": "a.exe"})"),
  };
  for (const json::Value& exe : refused) {
    SCOPED_TRACE(json::format_compact(exe));
    json::Value result = api->add_custom_game("Bad", exe, "#fff");

    const json::Object* record = result.as_object();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->size(), 2u);
    EXPECT_EQ(record->members()[0], (json::Object::Member{"success", false}));
    EXPECT_EQ(record->members()[1].first, "message");
    const json::String* message = record->members()[1].second.as_string();
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->view().find("exe name"), std::string::npos) << *message;
    EXPECT_NE(message->view().find(json::format_compact(exe)), std::string::npos) << *message;

    EXPECT_EQ(json::Value(api->game_list().games_now()), json_of(stored));
    EXPECT_EQ(folders.stored(), stored);
    expect_index_matches_list(*api);
  }
}

// What is stored must read back: a stored game stands two levels deep, so its name or
// colour may nest at most kMaxNestingDepth - 2 levels.
TEST_F(LauncherApi, ArgumentNestedDeeperThanTheStoredListCanHoldIsRefused) {
  auto nested = [](int depth) {
    json::Value value = "#fff";
    for (int i = 0; i < depth; ++i) value = json::Value(json::Array{std::move(value)});
    return value;
  };
  const int deepest = json::kMaxNestingDepth - 2;
  auto api = make_api();
  ASSERT_EQ(*api->add_custom_game("Deep", "deep.exe", nested(deepest)).as_object()->find("success"),
            json::Value(true));
  std::string stored = folders.stored();
  ASSERT_TRUE(json::parse(stored).ok());

  struct Case {
    json::Value name, color;
    const char* says;
  } cases[] = {
      {"Too deep", nested(deepest + 1), "its color nests 1023 levels deep"},
      {nested(deepest + 1), "#fff", "its name nests 1023 levels deep"},
      {"Far too deep", nested(5000), "its color nests 5000 levels deep"},
  };
  for (const Case& c : cases) {
    json::Value result = api->add_custom_game(c.name, "deeper.exe", c.color);
    ASSERT_EQ(*result.as_object()->find("success"), json::Value(false)) << c.says;
    std::string message = result.as_object()->find("message")->as_string()->str();
    EXPECT_NE(message.find("Cannot add the game \"deeper.exe\": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("no more than 1022"), std::string::npos) << message;
    EXPECT_EQ(folders.stored(), stored);
    EXPECT_FALSE(api->game_list().find("deeper.exe"));
  }
  EXPECT_EQ(api->get_games(), json_of(stored));
}

// A stored list may hold lone surrogate escapes: it is a usable list, the page receives
// the same escapes, and a rewrite keeps them.
TEST_F(LauncherApi, LoneSurrogatesReachThePageAndSurviveARewrite) {
  folders.store(R"([{"name": "Half \uD800 pair", "exe": "half\udc01.exe", "color": "#fff"}])");
  auto api = make_api();
  std::string answer = *api->get_games_json();
  EXPECT_NE(answer.find(R"("name":"Half \ud800 pair")"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("exe":"half\udc01.exe")"), std::string::npos) << answer;

  ASSERT_EQ(*api->add_custom_game("Next", "next.exe", "#000").as_object()->find("success"), json::Value(true));
  std::string stored = folders.stored();
  EXPECT_NE(stored.find(R"("name": "Half \ud800 pair")"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("exe": "half\udc01.exe")"), std::string::npos) << stored;
  EXPECT_EQ(api->get_games().as_array()->size(), 2u);
}

TEST_F(LauncherApi, ReadOnlyStoredListFailsTheAddButTheRecordStaysListedUntilTheNextLoad) {
  const char* stored = R"([{"name": "Kept", "exe": "kept.exe", "color": 1}])";
  folders.store(stored);
  testing::make_read_only(folders.paths.GAMES_JSON_DEST);
  auto api = make_api();

  json::Value result = api->add_custom_game("New", "new.exe", "#fff");

  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(*result.as_object()->find("success"), json::Value(false));
  const json::String* message = result.as_object()->find("message")->as_string();
  ASSERT_NE(message, nullptr);
  EXPECT_NE(message->view().find(folders.paths.GAMES_JSON_DEST), std::string::npos) << *message;
  EXPECT_NE(message->view().find(testing::access_denied_text()), std::string::npos) << *message;
  EXPECT_EQ(folders.stored(), stored);
  EXPECT_EQ(api->game_list().games_now().size(), 2u);
  EXPECT_EQ(name_of(api->game_list().find("new.exe")), "New");
  expect_index_matches_list(*api);

  EXPECT_EQ(api->get_games(), json_of(stored));
  EXPECT_FALSE(api->game_list().find("new.exe"));
  expect_index_matches_list(*api);
}

// Each case puts an unusable file in place of a good stored list; get_games keeps the
// list and index it had, and the next add writes the list in memory over the file.
TEST_F(LauncherApi, UnusableStoredListKeepsTheListInMemory) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: a folder stands at the path
  } cases[] = {
      {"a folder at the path", nullptr},
      {"not JSON", "[{\"exe\": \"x.exe\""},
      {"a byte-order mark", "\xEF\xBB\xBF[]"},
      {"an object at the top", R"({"exe": "x.exe"})"},
      {"an element that is not an object", R"([{"exe": "x.exe"}, "y.exe"])"},
      {"a record without exe", R"([{"exe": "x.exe"}, {"name": "No exe"}])"},
      {"a record whose exe is not text", R"([{"exe": null}])"},
  };
  const char* good = R"([{"name": "Good", "exe": "good.exe", "color": 1}])";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CatalogFolders run;
    run.store(good);
    auto api = make_api(run.paths);

    fs::remove(run.paths.GAMES_JSON_DEST);
    if (c.content != nullptr) {
      run.store(c.content);
    } else {
      fs::create_directory(run.paths.GAMES_JSON_DEST);
    }
    EXPECT_EQ(api->get_games(), json_of(good));
    EXPECT_EQ(name_of(api->game_list().find("good.exe")), "Good");
    expect_index_matches_list(*api);

    json::Value added = api->add_custom_game("New", "new.exe", 2.5);
    if (c.content == nullptr) {
      EXPECT_EQ(*added.as_object()->find("success"), json::Value(false));
      EXPECT_TRUE(fs::is_directory(run.paths.GAMES_JSON_DEST));
    } else {
      EXPECT_EQ(added, success_with_game(custom_record("New", "new.exe", 2.5)));
      json::Array expected = *json_of(good).as_array();
      expected.push_back(custom_record("New", "new.exe", 2.5));
      EXPECT_EQ(stored_list(run), json::Value(expected));
    }
  }
}

TEST_F(LauncherApi, ConstructorMeetingAnUnusableStoredListStartsEmpty) {
  folders.store(R"([{"name": "No exe"}])");
  auto api = make_api();
  EXPECT_TRUE(api->game_list().games_now().empty());
  EXPECT_TRUE(api->game_list().exe_index_now().empty());
}

TEST_F(LauncherApi, RemovedStoredListIsSeededAgainFromTheShippedCatalog) {
  const char* shipped = R"([{"exe": "a.exe", "appId": 1}])";
  folders.ship(shipped);
  auto api = make_api();
  api->add_custom_game("Mine", "mine.exe", "#fff");

  fs::remove(folders.paths.GAMES_JSON_DEST);
  EXPECT_EQ(api->get_games(), json_of(shipped));
  EXPECT_EQ(folders.stored(), shipped);
  EXPECT_FALSE(api->game_list().find("mine.exe"));
}

TEST_F(LauncherApi, RemovedStoredListWithoutCatalogKeepsTheListAndTheNextAddWritesItBack) {
  auto api = make_api();
  api->add_custom_game("First", "first.exe", "#fff");

  fs::remove(folders.paths.GAMES_JSON_DEST);
  json::Value first = custom_record("First", "first.exe", "#fff");
  EXPECT_EQ(api->get_games(), json::Value(json::Array{first}));
  EXPECT_FALSE(folders.has_stored_list());

  api->add_custom_game("Second", "second.exe", "#000");
  EXPECT_EQ(stored_list(folders),
            json::Value(json::Array{first, custom_record("Second", "second.exe", "#000")}));
}

// Threads add games and reload the list at once. Every answer is a whole list, and at
// the end the list, the index and the file hold every game added, once each.
TEST_F(LauncherApi, ConcurrentAddsAndLoadsNeverTearTheListOrTheIndex) {
  const char* shipped = R"([{"exe": "a.exe", "appId": 1}, {"exe": "b.exe", "appId": 2}])";
  folders.ship(shipped);
  auto api = make_api();
  constexpr int kThreads = 8, kAddsPerThread = 12;

  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAddsPerThread; ++i) {
        std::string exe = "T" + std::to_string(t) + "-" + std::to_string(i) + ".exe";
        json::Value added = api->add_custom_game(exe, exe, json::Value::integer(t));
        if (*added.as_object()->find("success") != json::Value(true)) failures[t] += "add failed; ";
        json::Value games = api->get_games();
        const json::Array& list = *games.as_array();
        if (list.size() < 3 || *list[0].as_object()->find("exe") != json::Value("a.exe") ||
            *list[1].as_object()->find("exe") != json::Value("b.exe")) {
          failures[t] += "torn list; ";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  json::Value games = api->get_games();
  EXPECT_EQ(games.as_array()->size(), 2u + kThreads * kAddsPerThread);
  EXPECT_EQ(stored_list(folders), games);
  expect_index_matches_list(*api);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kAddsPerThread; ++i) {
      std::string exe = "T" + std::to_string(t) + "-" + std::to_string(i) + ".exe";
      EXPECT_EQ(name_of(api->game_list().find(lowercase(exe))), exe);
    }
  }
}

}  // namespace
}  // namespace spindrel
