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
      {"\xCE\xA3\xCE\x91\xCE\xA3 \xCE\x91", "\xCF\x83\xCE\xB1\xCF\x82 \xCE\xB1"},  // a space ends a word
      {"\xCE\x91\xCE\xA3'", "\xCE\xB1\xCF\x82'"},  // an apostrophe is case-ignorable
      {"\xCE\x91\xCE\xA3.exe", "\xCE\xB1\xCF\x83.exe"},  // so is a full stop: the word goes on
      {"\xCE\xA3", "\xCF\x83"},                  // a sigma alone ends no word
      {"\xE1\xBA\x9E.exe", "\xC3\x9F.exe"},     // capital sharp s
      {"\xE2\x84\xAA", "k"},                      // the Kelvin sign
      {"\xC7\x85", "\xC7\x86"},                  // title-case dz with caron
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond U+FFFF
      {"A\xFF\xC3\x89", "a\xFF\xC3\xA9"},          // bytes that are not UTF-8 stay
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
