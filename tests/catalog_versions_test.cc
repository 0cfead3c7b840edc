// Versions of a game list file read before in the process are not read again, and every
// change to the file, made from outside in any way that gives it another stamp, is seen
// at the next read: by the reads themselves, the merge and get_games.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalog/game_list_format.h"
#include "catalog/game_list_scan.h"
#include "catalog/merge.h"
#include "json/reader.h"
#include "json/writer.h"
#include "launcher/launcher_api.h"
#include "platform/csharp_compiler.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"
#include "tests/catalog_test_support.h"

namespace spindrel {
namespace {

namespace fs = std::filesystem;
using testing::json_of;

// Files modified a while ago, as a user's lists are: versions the reads may keep.
void make_old(const std::string& path, std::chrono::minutes age = std::chrono::minutes(60)) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Rewrites the file in place (same file, same size) with `text`, as an editor may.
void rewrite_in_place(const std::string& path, const std::string& text) {
  ASSERT_EQ(fs::file_size(path), text.size());
  testing::write_file(path, text);
}

const char* kList = R"([{"name": "Alpha", "exe": "a.exe", "appId": 1}])";
const char* kSameSize = R"([{"name": "Omega", "exe": "a.exe", "appId": 1}])";

TEST(GameListVersions, AnOldUnchangedFileIsReadOnce) {
  testing::TempDir folder;
  std::string path = folder / "games.json";
  testing::write_file(path, kList);
  make_old(path);
  auto first = catalog::read_stored_list(path);
  auto again = catalog::read_stored_list(path);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(json_of(*(*again)->compact), json_of(kList));
}

// A file written within the last seconds may be written again with the same stamp, as
// file systems keep times in coarse steps: it is read every time.
TEST(GameListVersions, AFreshFileIsReadEveryTime) {
  testing::TempDir folder;
  std::string path = folder / "games.json";
  testing::write_file(path, kList);
  auto first = catalog::read_stored_list(path);
  rewrite_in_place(path, kSameSize);
  auto again = catalog::read_stored_list(path);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_NE(*first, *again);
  EXPECT_EQ(json_of(*(*again)->compact), json_of(kSameSize));
}

TEST(GameListVersions, EveryChangeToAnOldFileIsSeen) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const testing::TempDir& folder);
  } cases[] = {
      {"rewritten in place, same size",
       [](const std::string& path, const testing::TempDir&) { rewrite_in_place(path, kSameSize); }},
      {"rewritten in place, same size, then made old again",
       [](const std::string& path, const testing::TempDir&) {
         rewrite_in_place(path, kSameSize);
         make_old(path, std::chrono::minutes(30));
       }},
      {"replaced by another file with the same size and time",
       [](const std::string& path, const testing::TempDir& folder) {
         std::string other = folder / "other.json";
         testing::write_file(other, kSameSize);
         fs::last_write_time(other, fs::last_write_time(path));
         fs::rename(other, path);
       }},
      {"grown",
       [](const std::string& path, const testing::TempDir&) {
         testing::write_file(path, R"([{"name": "Omega", "exe": "a.exe", "appId": 1}, {"exe": "b.exe"}])");
         make_old(path, std::chrono::minutes(30));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir folder;
    std::string path = folder / "games.json";
    testing::write_file(path, kList);
    make_old(path);
    ASSERT_TRUE(catalog::read_stored_list(path).ok());
    ASSERT_TRUE(catalog::count_game_list_file(path).ok());

    c.change(path, folder);

    Result<json::Value> expected = json::parse(testing::read_file(path));
    ASSERT_TRUE(expected.ok());
    auto list = catalog::read_stored_list(path);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(json_of(*(*list)->compact), *expected);
    auto counts = catalog::count_game_list_file(path);
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->games, expected->as_array()->size());
  }
}

TEST(GameListVersions, ReadsOfAFileThatIsGoneFailAsBefore) {
  testing::TempDir folder;
  std::string path = folder / "games.json";
  testing::write_file(path, kList);
  make_old(path);
  ASSERT_TRUE(catalog::read_stored_list(path).ok());
  fs::remove(path);
  auto list = catalog::read_stored_list(path);
  ASSERT_FALSE(list.ok());
  EXPECT_NE(list.message().find("Cannot open " + path), std::string::npos) << list.message();
  EXPECT_FALSE(catalog::count_game_list_file(path).ok());
}

// The scan that only counts reads exactly what the reader reads, with its messages.
TEST(GameListScan, CountsWhatTheReaderReads) {
  for (const char* text : {"[]", "[1, [2, [3]], {\"a\": [4, 5]}, \"x\", null]", "{\"a\": [1, 2]}", "7",
                           "[{\"exe\": \"\\ud800\"}, {\"a\": 1, \"a\": 2}]", "", "[1,]", "\xef\xbb\xbf[]",
                           "[\"\xff\"]", "[01]", "[1] x"}) {
    SCOPED_TRACE(text);
    Result<catalog::GameListCounts> counts = catalog::scan_game_list(text);
    Result<json::Value> value = json::parse(text);
    ASSERT_EQ(counts.ok(), value.ok());
    if (!value) {
      EXPECT_EQ(counts.message(), value.message());
      continue;
    }
    EXPECT_EQ(counts->is_list, value->is_array());
    EXPECT_EQ(counts->games, value->is_array() ? value->as_array()->size() : 0u);
  }
}

// The reading of the stored list writes the compact text the writer gives for what the
// reader reads, and classifies its records as the merge's and the load's rules do, in
// one pass; a repeated key (first place, last value) included.
TEST(StoredListScan, WritesAndClassifiesWhatTheReaderReads) {
  struct Case {
    const char* text;
    std::optional<std::size_t> catalog_records;
    std::optional<std::string> problem;
  } cases[] = {
      {"[]", 0, std::nullopt},
      // Catalog records have a set appId and no "color"; every kind of appId is judged.
      {R"([{"exe": "a", "appId": 1}, {"exe": "b", "appId": "x"}, {"exe": "c", "appId": [0]},
           {"exe": "d", "appId": {"k": null}}, {"exe": "e", "appId": true}, {"exe": "f", "appId": NaN},
           {"exe": "g", "appId": 1.5}, {"exe": "h", "appId": "0"}])",
       8, std::nullopt},
      {R"([{"exe": "a", "appId": 0}, {"exe": "b", "appId": ""}, {"exe": "c", "appId": []},
           {"exe": "d", "appId": {}}, {"exe": "e", "appId": false}, {"exe": "f", "appId": null},
           {"exe": "g", "appId": -0}, {"exe": "h", "appId": 0.0}, {"exe": "i"},
           {"exe": "j", "appId": 5, "color": null}, {"exe": "k", "color": "#fff", "appId": 5}])",
       0, std::nullopt},
      // Keys deeper in a record are not its own.
      {R"([{"exe": "a", "appId": 1, "more": {"color": 1, "exe": 2}}, {"x": {"exe": "b"}}])", 1,
       "game 2 has no text \"exe\""},
      {R"([{"exe": "a", "appId": 1}, {"exe": ["b"], "appId": 1}, 3])", std::nullopt, "game 2 has no text \"exe\""},
      {R"([{"exe": "a", "appId": 1}, [{"exe": "b"}], {"appId": 2}])", std::nullopt, "game 2 is not a JSON object"},
      {R"({"games": [{"exe": "a", "appId": 1}]})", std::nullopt, "it holds no JSON array of games"},
      {"\"list\"", std::nullopt, "it holds no JSON array of games"},
      // The last "exe" and "appId" count, and the writer keeps the first place.
      {R"([{"exe": 1, "appId": 0, "name": "n", "exe": "a", "appId": 7}, {"exe": "b", "exe": 2}])", 1,
       "game 2 has no text \"exe\""},
      {R"([{"name": "caf\u00e9 \ud83d\ude00 \ud800 \/", "exe": "\u0041.exe", "appId": 1e400, "n": -0}])", 1,
       std::nullopt},
      // DEL reads as itself and is written as an escape.
      {"[{\"exe\": \"a\x7f.exe\", \"appId\": 2, \"\x7f\": \"\x7f\"}]", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<catalog::StoredList> list = catalog::scan_stored_list(c.text);
    ASSERT_TRUE(list.ok()) << list.message();
    EXPECT_EQ(*list->compact, json::format_compact(json_of(c.text)));
    EXPECT_EQ(list->catalog_records, c.catalog_records);
    EXPECT_EQ(list->problem, c.problem);
  }
  for (const char* broken : {"", "[1,]", "\xef\xbb\xbf[]", "[{\"exe\": \"\xff\"}]", "[{\"exe\" \"a\"}]", "[] x"}) {
    SCOPED_TRACE(broken);
    Result<catalog::StoredList> list = catalog::scan_stored_list(broken);
    Result<json::Value> value = json::parse(broken);
    ASSERT_FALSE(list.ok());
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(list.message(), value.message());
  }
}

// The reading writes into room for the text it read: a list of megabytes comes out whole,
// and so does one whose written text is longer than the text (non-ASCII written as
// escapes, six bytes for two), which outgrows that room.
TEST(StoredListScan, WritesLongListsAndListsThatGrowWhenWritten) {
  for (const char* name : {"Caf\u00e9 \\\" ", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}) {
    std::string list = "[";
    for (int i = 0; i < 20000; ++i) {
      list += (i > 0 ? ",\r\n  " : "") + std::string("{\"name\":\"") + name + std::to_string(i) +
              "\",\"exe\":\"g" + std::to_string(i) + ".exe\",\"appId\":" + std::to_string(i + 1) + "}";
    }
    list += "]";
    Result<catalog::StoredList> read = catalog::scan_stored_list(list);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read->compact, json::format_compact(json_of(list)));
    EXPECT_EQ(read->catalog_records, 20000u);
  }
}

class VersionsSeenByTheSystem : public ::testing::Test {
 protected:
  std::unique_ptr<RodivedAvodidodIVE> make_api() {
    return std::make_unique<RodivedAvodidodIVE>(folders.paths,
                                                Services{*processes, *http, *compiler, IconHosts{}});
  }

  testing::CatalogFolders folders;
  std::unique_ptr<platform::ProcessFacility> processes = platform::make_process_facility();
  std::unique_ptr<platform::HttpClient> http = platform::make_http_client();
  std::unique_ptr<platform::CSharpCompiler> compiler = platform::make_csharp_compiler();
};

TEST_F(VersionsSeenByTheSystem, GetGamesSeesAnOutsideChangeToAnOldStoredList) {
  folders.ship(kList);
  folders.store(kList);
  make_old(folders.paths.GAMES_JSON_SRC);
  make_old(folders.paths.GAMES_JSON_DEST);
  auto api = make_api();
  EXPECT_EQ(api->get_games(), json_of(kList));
  EXPECT_EQ(*api->get_games_json(), json::format_compact(json_of(kList)));

  rewrite_in_place(folders.paths.GAMES_JSON_DEST, kSameSize);

  EXPECT_EQ(*api->get_games_json(), json::format_compact(json_of(kSameSize)));
  EXPECT_EQ(api->get_games(), json_of(kSameSize));
  EXPECT_EQ(api->game_list().find("a.exe")->find("name")->as_string()->str(), "Omega");
}

TEST_F(VersionsSeenByTheSystem, TheMergeSeesAnOutsideChangeToAnOldShippedCatalog) {
  folders.ship(kList);
  folders.store(R"([{"name": "Alpha", "exe": "a.exe", "appId": 1}, {"name": "Mine", "exe": "m.exe", "color": null}])");
  make_old(folders.paths.GAMES_JSON_SRC);
  make_old(folders.paths.GAMES_JSON_DEST);
  catalog::update_or_merge_games_json(folders.paths);  // the numbers match: nothing written
  std::string stored = folders.stored();

  const char* grown = R"([{"name": "Alpha", "exe": "a.exe", "appId": 1}, {"name": "Beta", "exe": "b.exe", "appId": 2}])";
  folders.ship(grown);
  make_old(folders.paths.GAMES_JSON_SRC, std::chrono::minutes(30));
  catalog::update_or_merge_games_json(folders.paths);

  json::Array expected = *json_of(grown).as_array();
  expected.push_back(json_of(R"({"name": "Mine", "exe": "m.exe", "color": null})"));
  EXPECT_EQ(testing::stored_list(folders), json::Value(expected));
  EXPECT_NE(folders.stored(), stored);
}

}  // namespace
}  // namespace spindrel
