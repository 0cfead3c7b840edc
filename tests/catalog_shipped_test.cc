#include <gtest/gtest.h>

#include <string>

#include "catalog/game_record.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/files.h"
#include "tests/test_support.h"

namespace spindrel {
namespace {

// The catalog as it ships beside the program (tests/catalog_shipped_test.py checks its
// records one by one and that it is up to date with its source).
std::string shipped_catalog_path() {
  return platform::join_path(platform::join_path(SPINDREL_SOURCE_DIR, "resources"), "games.json");
}

// The stored game list starts as a byte copy of the shipped catalog and is later rewritten
// by the launcher's own writer; the two must agree, and every shipped game must count as a
// catalog record so that merges keep the user's own games apart from it.
TEST(CatalogShippedTest, ReadsAsCatalogRecordsAndWritesBackByteForByte) {
  std::string bytes = testing::read_file(shipped_catalog_path());
  Result<json::Value> games = json::parse(bytes);
  ASSERT_TRUE(games) << games.message();
  const json::Array* list = games->as_array();
  ASSERT_NE(list, nullptr);
  EXPECT_GE(list->size(), 300u);
  for (const json::Value& game : *list) {
    const json::Object* record = game.as_object();
    ASSERT_NE(record, nullptr) << json::format_compact(game);
    EXPECT_FALSE(catalog::is_custom_record(*record)) << json::format_compact(game);
  }
  EXPECT_EQ(json::format_indented(*games), bytes);
}

}  // namespace
}  // namespace spindrel
