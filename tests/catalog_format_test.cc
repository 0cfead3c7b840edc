// The game list file format: the writer's exact bytes, the reader's acceptances and
// refusals, and a game list file written and read back. How writes to disk fail is in
// catalog_game_list_file_linux_test.cc (Linux's texts and facilities) and in the Windows
// file tests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "catalog/game_list_format.h"
#include "json/number_format.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tests/test_support.h"

namespace spindrel::catalog {
namespace {

using json::Array;
using json::Integer;
using json::Object;
using json::Value;
using testing::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

Value object(std::vector<std::pair<std::string, Value>> members) {
  Object result;
  for (auto& [key, value] : members) result.set(key, std::move(value));
  return result;
}

Value parsed(std::string_view text) {
  Result<Value> value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.message());
  return value.ok() ? std::move(value).value() : Value();
}

// --- Writing -------------------------------------------------------------------------

TEST(GameListWriter, WritesDoublesInShortestRoundTripForm) {
  const std::pair<double, const char*> cases[] = {
      {1500.0, "1500.0"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e-05, "1e-05"},
      {9.9999e-05, "9.9999e-05"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123.456, "123.456"},
      {123456789012345.6, "123456789012345.6"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5e300, "1.5e+300"},
      {1e22, "1e+22"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kNaN, "NaN"},
      {kInfinity, "Infinity"},
      {-kInfinity, "-Infinity"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(json::format_indented(Value(number)), text);
    EXPECT_EQ(json::format_double(number), text);
    if (!std::isnan(number)) {
      EXPECT_EQ(parsed(text), Value(number)) << text << " reads back to another value";
    }
  }
}

TEST(GameListWriter, EscapesEverythingOutsidePrintableAscii) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain text / with slash ~", R"("plain text / with slash ~")"},
      {"\"quoted\" \\ back", R"("\"quoted\" \\ back")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", R"("\u007f")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xe2\x82\xac", R"("\u20ac")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
      // Bytes that are not UTF-8 cannot come from a file this reader accepted; they are
      // written as the replacement character rather than passed through.
      {"a\xff" "b\xc3", R"("a\ufffdb\ufffd")"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(json::format_indented(Value(text)), expected);
    EXPECT_EQ(json::format_compact(Value(text)), expected);
  }
}

TEST(GameListWriter, LaysOutNestedValuesWithTwoSpacesAndCrLf) {
  Value games = Array{
      object({{"name", "Caf\xc3\xa9"},
              {"exe", "cafe.exe"},
              {"steamId", Value::integer(42)},
              {"icon", nullptr},
              {"tags", Array{}},
              {"extra", Object{}},
              {"flags", Array{true, false, Array{1.5}}},
              {"deep", object({{"z", "last"}, {"a", "first"}})}}),
      Array{},
  };
  EXPECT_EQ(json::format_indented(games),
            "[\r\n"
            "  {\r\n"
            "    \"name\": \"Caf\\u00e9\",\r\n"
            "    \"exe\": \"cafe.exe\",\r\n"
            "    \"steamId\": 42,\r\n"
            "    \"icon\": null,\r\n"
            "    \"tags\": [],\r\n"
            "    \"extra\": {},\r\n"
            "    \"flags\": [\r\n"
            "      true,\r\n"
            "      false,\r\n"
            "      [\r\n"
            "        1.5\r\n"
            "      ]\r\n"
            "    ],\r\n"
            "    \"deep\": {\r\n"
            "      \"z\": \"last\",\r\n"
            "      \"a\": \"first\"\r\n"
            "    }\r\n"
            "  },\r\n"
            "  []\r\n"
            "]");
}

TEST(GameListWriter, WritesEmptyContainersAndScalarsAlone) {
  EXPECT_EQ(json::format_indented(Array{}), "[]");
  EXPECT_EQ(json::format_indented(Object{}), "{}");
  EXPECT_EQ(json::format_indented(Value()), "null");
  EXPECT_EQ(json::format_indented(Value(Integer{"-123456789012345678901234567890"})),
            "-123456789012345678901234567890");
}

TEST(GameListWriter, CompactFormHasNoBlanks) {
  Value result = object({{"success", true}, {"exe", "a.exe"}});
  EXPECT_EQ(json::format_compact(result), R"({"success":true,"exe":"a.exe"})");
  Value nested = Array{object({{"k", Array{Value(), kNaN, -kInfinity, Object{}}}}), Array{}};
  EXPECT_EQ(json::format_compact(nested), R"([{"k":[null,NaN,-Infinity,{}]},[]])");
}

// --- Reading -------------------------------------------------------------------------

TEST(GameListReader, ReadsEveryKindOfValue) {
  Value value = parsed(
      "{\"n\": null, \"t\": true, \"f\": false, \"i\": -17, \"d\": 2.5e-3, \"s\": \"x\","
      " \"a\": [1, [], {}], \"o\": {\"k\": \"v\"}}");
  EXPECT_EQ(value, object({{"n", nullptr},
                           {"t", true},
                           {"f", false},
                           {"i", Value::integer(-17)},
                           {"d", 0.0025},
                           {"s", "x"},
                           {"a", Array{Value::integer(1), Array{}, Object{}}},
                           {"o", object({{"k", "v"}})}}));
}

TEST(GameListReader, KeepsIntegersExactAtAnySize) {
  const std::pair<const char*, const char*> cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-98765432109876543210987654321", "-98765432109876543210987654321"},
      {"18446744073709551616", "18446744073709551616"},
      {"0", "0"},
      {"-0", "0"},
  };
  for (const auto& [text, digits] : cases) {
    Value value = parsed(text);
    ASSERT_TRUE(value.is_integer()) << text;
    EXPECT_EQ(value.as_integer()->digits, digits);
    EXPECT_EQ(json::format_indented(value), digits);
  }
}

TEST(GameListReader, ReadsFractionsAndExponentsAsDoubles) {
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5},        {"-0.0", -0.0},     {"1E5", 1e5},        {"1e+2", 100.0},
      {"25e-1", 2.5},      {"0.1", 0.1},       {"NaN", kNaN},       {"Infinity", kInfinity},
      {"-Infinity", -kInfinity},
      // Beyond the range of doubles a number becomes an infinity or a zero, never a failure.
      {"1e400", kInfinity}, {"-1.5e99999999999999999999", -kInfinity},
      {"1e-400", 0.0},      {"-1e-400", -0.0},  {"0.0000000000001e-320", 0.0},
      {"123456789e-330", 1.23456789e-322},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_EQ(parsed(text), Value(number)) << text;
  }
}

TEST(GameListReader, DecodesEscapes) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\u20ac")", "\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
      {"\"raw \xc3\xa9 \xf0\x9f\x98\x80 \x7f\"", "raw \xc3\xa9 \xf0\x9f\x98\x80 \x7f"},
  };
  for (const auto& [text, decoded] : cases) {
    EXPECT_EQ(parsed(text), Value(decoded)) << text;
  }
}

TEST(GameListReader, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  EXPECT_EQ(json::format_compact(parsed(R"({"a": 1, "b": 2, "a": 3, "c": 4, "b": 5})")),
            R"({"a":3,"b":5,"c":4})");

  // A large object finds repeated keys through its index; the same rule holds.
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("k5": "again", "k99": "last"})";
  Value value = parsed(text);
  const Object& members = *value.as_object();
  ASSERT_EQ(members.size(), 100u);
  EXPECT_EQ(members.members()[5], (Object::Member{"k5", "again"}));
  EXPECT_EQ(members.members()[99], (Object::Member{"k99", "last"}));
  EXPECT_EQ(members.members()[6], (Object::Member{"k6", Value::integer(6)}));
}

TEST(GameListReader, AcceptsEveryKindOfLineEnd) {
  Value expected = Array{Value::integer(1), object({{"a", "b"}})};
  for (const char* text : {"[1,{\"a\":\"b\"}]", "[\r\n  1,\r\n  {\r\n    \"a\": \"b\"\r\n  }\r\n]",
                           "[\n1,\n{\"a\"\n:\n\"b\"}\n]\n", "\r[\r1\r,\t{\"a\" :\t\"b\"}]\r\r"}) {
    EXPECT_EQ(parsed(text), expected) << text;
  }
}

TEST(GameListReader, NestsUpTo1024Levels) {
  ASSERT_EQ(json::kMaxNestingDepth, 1024);
  EXPECT_TRUE(json::parse(std::string(1024, '[') + std::string(1024, ']')).ok());
  std::string objects;
  for (int i = 0; i < 1024; ++i) objects += "{\"a\":";
  EXPECT_TRUE(json::parse(objects + "1" + std::string(1024, '}')).ok());
  Result<Value> deeper = json::parse(std::string(1025, '[') + std::string(1025, ']'));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.message(), "line 1, column 1025: nesting deeper than 1024 levels");
}

// A lone surrogate escape stands for no character, yet the writers put every UTF-16 code
// unit as its own escape, so a file may hold one: it reads, and it is written back as the
// same lower-case escape, in both layouts.
TEST(GameListReader, KeepsLoneSurrogatesAsTheirEscapes) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {R"(["\ud800"])", R"(["\ud800"])"},
      {R"(["\uDBFF"])", R"(["\udbff"])"},
      {R"(["\udc00"])", R"(["\udc00"])"},
      {R"(["a\udfffb"])", R"(["a\udfffb"])"},
      {R"(["\ud800\u0041"])", R"(["\ud800A"])"},
      {R"(["\ud800\ud800"])", R"(["\ud800\ud800"])"},
      {R"(["\ud800\ud83d\ude00"])", R"(["\ud800\ud83d\ude00"])"},
      {R"(["\udc00\ud800"])", R"(["\udc00\ud800"])"},
      {R"(["\ud83d\ude00\ud83d"])", R"(["\ud83d\ude00\ud83d"])"},
      {R"({"\ud800":"\udc00x"})", R"({"\ud800":"\udc00x"})"},
  };
  for (const Case& c : cases) {
    Result<Value> value = json::parse(c.text);
    ASSERT_TRUE(value.ok()) << c.text << ": " << value.message();
    EXPECT_EQ(json::format_compact(*value), c.written) << c.text;
    std::string indented = json::format_indented(*value);
    EXPECT_EQ(parsed(indented), *value) << c.text;
    EXPECT_EQ(json::format_indented(parsed(indented)), indented) << c.text;
  }
  // A surrogate pair is one character, however its escapes were written.
  EXPECT_EQ(parsed(R"("\uD83D\uDE00")"), Value("\xf0\x9f\x98\x80"));
  // Raw bytes of an encoded surrogate are still not UTF-8.
  EXPECT_FALSE(json::parse("\"\xed\xa0\x80\"").ok());
}

TEST(GameListReader, RefusesMalformedText) {
  struct Case {
    std::string text;
    const char* message;  // the whole message: what is wrong and where
  };
  const Case cases[] = {
      {"", "line 1, column 1: expected a value but found end of text"},
      {"  \r\n ", "line 2, column 2: expected a value but found end of text"},
      {"\xef\xbb\xbf[]", "line 1, column 1: a byte-order mark is not allowed at the start"},
      {"[] x", "line 1, column 4: unexpected 'x' after the value"},
      {"[]]", "line 1, column 3: unexpected ']' after the value"},
      {"{} {}", "line 1, column 4: unexpected '{' after the value"},
      {"NaNa", "line 1, column 4: unexpected 'a' after the value"},
      {"nul", "line 1, column 1: expected a value but found 'n'"},
      {"-NaN", "line 1, column 2: a number needs digits but found 'N'"},
      {"infinity", "line 1, column 1: expected a value but found 'i'"},
      {"'a'", "line 1, column 1: expected a value but found '''"},
      {"[1,]", "line 1, column 4: expected a value but found ']'"},
      {"[1 2]", "line 1, column 4: expected ',' or ']' but found '2'"},
      {"[1", "line 1, column 3: expected ',' or ']' but found end of text"},
      {"{\"a\":1,}", "line 1, column 8: expected '\"' to begin a key but found '}'"},
      {"{1:2}", "line 1, column 2: expected '\"' to begin a key but found '1'"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' after a key but found '1'"},
      {"{\"a\":1 \"b\":2}", "line 1, column 8: expected ',' or '}' but found '\"'"},
      {"\"abc", "line 1, column 1: text is not closed by '\"'"},
      {"[\"abc\\", "line 1, column 6: text is not closed by '\"'"},
      {"\"\\x\"", "line 1, column 2: invalid escape in text: '\\' followed by 'x'"},
      {"\"\\\xc3\xa9\"", "line 1, column 2: invalid escape in text: '\\' followed by byte 0xC3"},
      {"\"\\u12\"", "line 1, column 2: a \\u escape needs four hexadecimal digits"},
      {"\"\\uZZZZ\"", "line 1, column 2: a \\u escape needs four hexadecimal digits"},
      {"\"\\ud800\\u00\"", "line 1, column 8: a \\u escape needs four hexadecimal digits"},
      {std::string("\"a\0b\"", 5), "line 1, column 3: raw control character U+0000 in text; it must be written as an escape"},
      {"\"a\nb\"", "line 1, column 3: raw control character U+000A in text; it must be written as an escape"},
      {"[\r\n \"\t\"]", "line 2, column 3: raw control character U+0009 in text; it must be written as an escape"},
      {"\"\x1f\"", "line 1, column 2: raw control character U+001F in text; it must be written as an escape"},
      {"01", "line 1, column 1: a number must not start with a zero"},
      {"-01", "line 1, column 2: a number must not start with a zero"},
      {"-", "line 1, column 2: a number needs digits but found end of text"},
      {"- 1", "line 1, column 2: a number needs digits but found byte 0x20"},
      {"+1", "line 1, column 1: expected a value but found '+'"},
      {".5", "line 1, column 1: expected a value but found '.'"},
      {"1.", "line 1, column 3: a number needs digits after '.' but found end of text"},
      {"1.e5", "line 1, column 3: a number needs digits after '.' but found 'e'"},
      {"1e", "line 1, column 3: a number needs digits in its exponent but found end of text"},
      {"1e+", "line 1, column 4: a number needs digits in its exponent but found end of text"},
      {"[\"\xc3\xa9\", x]", "line 1, column 7: expected a value but found 'x'"},
      {"[1,\rx]", "line 2, column 1: expected a value but found 'x'"},
      {"\x01", "line 1, column 1: expected a value but found byte 0x01"},
      {"\xc3\xa9", "line 1, column 1: expected a value but found byte 0xC3"},
  };
  for (const Case& test : cases) {
    Result<Value> value = json::parse(test.text);
    ASSERT_FALSE(value.ok()) << test.text;
    EXPECT_EQ(value.message(), test.message) << test.text;
  }
}

TEST(GameListReader, RefusesTextThatIsNotUtf8) {
  const char* cases[] = {
      "\x80",              // a continuation byte without a lead
      "\xbf",              //
      "\xc0\x80",          // overlong forms
      "\xc1\xbf",          //
      "\xe0\x80\x80",      //
      "\xe0\x9f\xbf",      //
      "\xf0\x80\x80\x80",  //
      "\xf0\x8f\xbf\xbf",  //
      "\xed\xa0\x80",      // surrogates encoded in UTF-8
      "\xed\xbf\xbf",      //
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xf5\x80\x80\x80",  //
      "\xff",              //
      "\xc3",              // cut short
      "\xe2\x82",          //
      "\xf0\x9f\x98",      //
      "\xc3\x41",          // a lead byte without its continuation
  };
  for (const char* bytes : cases) {
    std::string text = std::string("[\"ok\", \"a") + bytes + "\"]";
    Result<Value> value = json::parse(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_NE(value.message().find("line 1, column 10: text holds byte 0x"), std::string::npos)
        << value.message();
    EXPECT_NE(value.message().find("which is not UTF-8"), std::string::npos) << value.message();
  }
}

// Text is scanned several bytes at a time; every byte value at every position of such a
// run must still be judged on its own.
TEST(GameListReader, JudgesEveryByteInsideTextAtEveryPosition) {
  for (int byte = 0; byte < 256; ++byte) {
    for (int position = 0; position < 19; ++position) {
      std::string inner(19, 'a');
      inner[static_cast<std::size_t>(position)] = static_cast<char>(byte);
      Result<Value> value = json::parse("\"" + inner + "\"");
      bool plain = byte >= 0x20 && byte <= 0x7f && byte != '"' && byte != '\\';
      ASSERT_EQ(value.ok(), plain) << "byte " << byte << " at " << position;
      if (plain) {
        EXPECT_EQ(value.value(), Value(inner));
      }
    }
  }
}

TEST(GameListReader, RefusesDeepNestingWithoutExhaustingTheStack) {
  for (char bracket : {'[', '{'}) {
    std::string text(100000, bracket);
    if (bracket == '{') {
      text.clear();
      for (int i = 0; i < 100000; ++i) text += "{\"a\":";
    }
    Result<Value> value = json::parse(text);
    ASSERT_FALSE(value.ok());
    EXPECT_NE(value.message().find("nesting deeper than 1024 levels"), std::string::npos);
  }
}

TEST(GameListFormat, WriteThenReadGivesTheSameValueAndBytes) {
  Value games = Array{
      object({{"name", "Zo\xc3\xab \xf0\x9f\x98\x80 \"quoted\"\r\n\x7f"},
              {"exe", "zoe.exe"},
              {"appId", Integer{"123456789012345678901234567890"}},
              {"steamId", -0.0},
              {"ratio", 1e-7},
              {"odd", Array{kNaN, kInfinity, -kInfinity, 5e-324, 1e16, Object{}}},
              {"color", object({{"", std::string(1, '\0')}})}}),
  };
  std::string text = json::format_indented(games);
  Value again = parsed(text);
  EXPECT_EQ(again, games);
  EXPECT_EQ(json::format_indented(again), text);
  EXPECT_EQ(parsed(json::format_compact(games)), games);
  for (char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

// --- Files ---------------------------------------------------------------------------

TEST(GameListFile, WritesTheFileFormatAndReadsItBack) {
  TempDir folder;
  std::string path = folder / "games.json";
  Value games = Array{object({{"name", "\xc3\xa9"}, {"exe", "e.exe"}})};
  ASSERT_TRUE(write_game_list_file(path, games).ok());
  EXPECT_EQ(testing::read_file(path), json::format_indented(games));
  Result<Value> read = read_game_list_file(path);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, games);
  EXPECT_EQ(testing::folder_entries(folder.path()), std::set<std::string>{"games.json"});
}

}  // namespace
}  // namespace spindrel::catalog
