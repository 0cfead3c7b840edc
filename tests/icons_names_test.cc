#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "icons/icon_file_name.h"
#include "icons/percent_encoding.h"

namespace spindrel::icons {
namespace {

struct Encoding {
  std::string text;
  std::string encoded;
};
void PrintTo(const Encoding& encoding, std::ostream* out) { *out << '"' << encoding.encoded << '"'; }

class PercentEncodingTest : public ::testing::TestWithParam<Encoding> {};

TEST_P(PercentEncodingTest, EncodesEveryByteButLettersDigitsAndFiveMarks) {
  EXPECT_EQ(percent_encode(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    QueryTexts, PercentEncodingTest,
    ::testing::Values(
        // Whole query texts: a name followed by " game icon square".
        Encoding{"Star Tug game icon square", "Star%20Tug%20game%20icon%20square"},
        Encoding{"AC/DC: Rock & Roll game icon square",
                 "AC/DC%3A%20Rock%20%26%20Roll%20game%20icon%20square"},
        Encoding{"Caf\xC3\xA9 #1 + 50% game icon square",
                 "Caf%C3%A9%20%231%20%2B%2050%25%20game%20icon%20square"},
        Encoding{"  game icon square", "%20%20game%20icon%20square"},
        // Single characters.
        Encoding{"&#+%:?=", "%26%23%2B%25%3A%3F%3D"},
        Encoding{"AZaz09_.-~/", "AZaz09_.-~/"},
        Encoding{"\"'<>[]{}|\\^`!$()*,;@", "%22%27%3C%3E%5B%5D%7B%7D%7C%5C%5E%60%21%24%28%29%2A%2C%3B%40"},
        Encoding{std::string("\x00\x1F\x7F", 3), "%00%1F%7F"},
        // A character beyond U+FFFF (four UTF-8 bytes) and a byte that is not UTF-8.
        Encoding{"\xF0\x9F\x8E\xAE", "%F0%9F%8E%AE"}, Encoding{"\xFF", "%FF"},
        Encoding{"", ""}));

struct CacheName {
  std::string exe_name;
  std::string file_name;
};
void PrintTo(const CacheName& name, std::ostream* out) { *out << '"' << name.exe_name << '"'; }

class IconCacheFileNameTest : public ::testing::TestWithParam<CacheName> {};

TEST_P(IconCacheFileNameTest, LowerCasesRemovesEveryExeAndAddsPng) {
  EXPECT_EQ(icon_cache_file_name(GetParam().exe_name), GetParam().file_name);
}

INSTANTIATE_TEST_SUITE_P(
    ExeNames, IconCacheFileNameTest,
    ::testing::Values(CacheName{"Game.EXE", "game.png"}, CacheName{"game.exe.exe", "game.png"},
                      CacheName{"game", "game.png"}, CacheName{"tool.executor.exe", "toolcutor.png"},
                      CacheName{".exe", ".png"}, CacheName{"game.Exe.txt", "game.txt.png"},
                      // One pass from the left: what a removal joins is not looked at again.
                      CacheName{"a..exeexe", "a.exe.png"},
                      // The full Unicode lower-case mapping, not only A to Z.
                      CacheName{"\xC3\x89POP\xC3\x89" "E.EXE", "\xC3\xA9pop\xC3\xA9" "e.png"},
                      CacheName{"Sub/Game.exe", "sub/game.png"}));

}  // namespace
}  // namespace spindrel::icons
