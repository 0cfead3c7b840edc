#include <gtest/gtest.h>

#include "support/containment.h"
#include "support/lowercase.h"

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

}  // namespace
}  // namespace spindrel
