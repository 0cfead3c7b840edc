#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/containment.h"
#include "support/lowercase.h"
#include "support/writer_names.h"

namespace spindrel {
namespace {

TEST(Lowercase, FullUnicodeMapping) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Game.EXE", "game.exe"},
      {"\xC4\xB0stanbul.exe", "i\xCC\x87stanbul.exe"},  // İ keeps its dot above
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xC3\x89LAN.exe", "\xC3\xA9lan.exe"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lowercase(c.text), c.lower) << c.text;
}

TEST(Containment, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    bool outside;
  } cases[] = {
      {"game.exe", false},       {"sub/game.exe", false},   {"sub\\game.exe", false},
      {"..game.exe", false},     {"game..exe", false},      {"", false},
      {"/etc/passwd", true},     {"\\windows\\x.exe", true}, {"\\\\server\\x.exe", true},
      {"C:game.exe", true},      {"c:\\x.exe", true},       {"..", true},
      {"../game.exe", true},     {"sub/../../x.exe", true}, {"sub\\..\\x.exe", true},
      {"sub/..", true},
  };
  for (const Case& c : cases) EXPECT_EQ(leads_outside_folder(c.name), c.outside) << c.name;
}

TEST(WriterNames, NameTheWriterOfANewFileAndOfABuild) {
  EXPECT_EQ(new_file_name("games.json", 4242, 7), ".games.json.4242-7.tmp");
  EXPECT_EQ(build_file_name("/data/active_games/Game.exe", 4242, "0a9f"),
            "/data/active_games/Game.exe.build-4242-0a9f");
  struct Case {
    std::string name;
    std::optional<std::int64_t> writer;
  } cases[] = {
      {new_file_name("games.json", 4242, 7), 4242},
      {new_file_name("star tug.png", 1, 0), 1},
      {new_file_name("a.b.c", 99, 12), 99},
      {build_file_name("game.exe", 31337, "0123456789ab"), 31337},
      {build_file_name("my.build-1-2.exe", 5, "ff"), 5},
      {build_file_name("game.exe", 31337, "0123456789ab") + ".bundle", 31337},
      {"game.exe.build-12-0f.", std::nullopt},
      {"game.exe.build-12-.bundle", std::nullopt},
      {"games.json", std::nullopt},
      {".games.json.tmp", std::nullopt},
      {".games.json.12.tmp", std::nullopt},
      {".games.json.12-x.tmp", std::nullopt},
      {".games.json.-3.tmp", std::nullopt},
      {"..12-3.tmp", std::nullopt},
      {"games.json.12-3.tmp", std::nullopt},
      {"game.exe.build-", std::nullopt},
      {"game.exe.build-12", std::nullopt},
      {"game.exe.build-12-", std::nullopt},
      {"game.exe.build-12-XYZ", std::nullopt},
      {"game.exe.build-abc-0f", std::nullopt},
      {".build-12-0f", std::nullopt},
      {"game.exe.build-99999999999999999999-0f", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(writer_of(c.name), c.writer) << c.name;
}

}  // namespace
}  // namespace spindrel
