// Game record helpers: which values count as set, how records are classified (by the
// helpers, and by the reading of the stored list), and the text form of numbers.
#include <gtest/gtest.h>

#include <limits>

#include "catalog/game_list_scan.h"
#include "catalog/game_record.h"
#include "json/number_format.h"
#include "json/reader.h"

namespace spindrel::catalog {
namespace {

using json::Value;

Value json_value(std::string_view text) {
  Result<Value> value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : Value();
}

// How many catalog records the reading of the stored list `text` counts.
std::size_t catalog_records_read(const std::string& text) {
  Result<StoredList> list = scan_stored_list(text);
  EXPECT_TRUE(list.ok()) << text;
  return list.ok() ? list->catalog_records.value_or(~std::size_t{0}) : ~std::size_t{0};
}

TEST(GameRecord, TellsWhichValuesAreSet) {
  const std::pair<const char*, bool> cases[] = {
      {"null", false},   {"false", false}, {"true", true},     {"0", false},
      {"-0", false},     {"0.0", false},   {"-0.0", false},    {"0e10", false},
      {"1", true},       {"-1", true},     {"0.5", true},      {"1e-300", true},
      {"NaN", true},     {"Infinity", true}, {"\"\"", false},  {"\"0\"", true},
      {"\" \"", true},   {"[]", false},    {"[0]", true},      {"[null]", true},
      {"{}", false},     {"{\"a\":null}", true},
      {"100000000000000000000000000000", true},
  };
  for (const auto& [text, set] : cases) {
    Value value = json_value(text);
    EXPECT_EQ(is_set(&value), set) << text;
    EXPECT_EQ(catalog_records_read(std::string("[{\"appId\": ") + text + "}]"), set ? 1u : 0u)
        << text << " as the stored list's reading judges it";
  }
  EXPECT_FALSE(is_set(nullptr));
}

TEST(GameRecord, ClassifiesCustomAndCatalogRecords) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"color": null})", true},
      {R"({"color": "#fff", "appId": "123"})", true},
      {R"({"appId": "123", "color": false})", true},
      {R"({"appId": "0"})", false},
      {R"({"appId": 42})", false},
      {R"({"appId": [1]})", false},
      {R"({"appId": 0})", true},
      {R"({"appId": 0.0})", true},
      {R"({"appId": false})", true},
      {R"({"appId": ""})", true},
      {R"({"appId": null})", true},
      {R"({"name": "No id", "exe": "a.exe"})", true},
      {R"({})", true},
      {R"({"appId": 1, "appId": 0})", true},
      {R"({"appId": 0, "appId": "7"})", false},
  };
  for (const auto& [text, custom] : cases) {
    EXPECT_EQ(is_custom_record(*json_value(text).as_object()), custom) << text;
    EXPECT_EQ(catalog_records_read(std::string("[") + text + "]"), custom ? 0u : 1u)
        << text << " as the stored list's reading judges it";
  }
}

TEST(GameRecord, WritesNumbersAsTheFileFormatDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"42", "42"},
      {"-7", "-7"},
      {"-0", "0"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1.5e3", "1500.0"},
      {"1e16", "1e+16"},
      {"0.00001", "1e-05"},
      {"-0.0", "-0.0"},
      {"NaN", "NaN"},
      {"-Infinity", "-Infinity"},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(json::number_text(json_value(text)), written) << text;
  }
  for (const char* not_a_number : {"\"42\"", "null", "true", "[]", "{}"}) {
    EXPECT_EQ(json::number_text(json_value(not_a_number)), "") << not_a_number;
  }
}

}  // namespace
}  // namespace spindrel::catalog
