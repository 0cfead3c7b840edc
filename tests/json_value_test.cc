// json::String, the compact text of the tree: texts on both sides of the length kept
// inside survive copies, moves and assignments, and the reader skips long runs of space.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace spindrel::json {
namespace {

// Lengths around 23, where a text leaves the String for a heap block, and a NUL inside.
std::vector<std::string> sample_texts() {
  std::vector<std::string> texts;
  for (std::size_t length : {0, 1, 15, 16, 22, 23, 24, 25, 200}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    texts.push_back(text);
  }
  texts.push_back(std::string("nul\0inside a text long enough", 29));
  return texts;
}

TEST(JsonString, KeepsEveryTextThroughCopiesMovesAndAssignments) {
  for (const std::string& text : sample_texts()) {
    String made(text);
    EXPECT_EQ(made.view(), text);
    EXPECT_EQ(made.size(), text.size());
    EXPECT_EQ(made.empty(), text.empty());

    String copy(made);
    String moved(std::move(copy));
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from String is empty

    for (const std::string& other : sample_texts()) {
      String target(other);
      target = made;
      EXPECT_EQ(target, text) << other;
      String moved_into(other);
      moved_into = String(text);
      EXPECT_EQ(moved_into, text) << other;
    }
    String self(text);
    const String& same = self;
    self = same;
    EXPECT_EQ(self, text);
    EXPECT_EQ(made.str(), text);
  }
}

TEST(JsonString, ComparesByTextAndNotByLayout) {
  std::vector<std::string> texts = sample_texts();
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(String(a) == String(b), a == b) << a << " / " << b;
      EXPECT_EQ(String(a) == std::string_view(b), a == b) << a << " / " << b;
    }
  }
}

TEST(JsonString, ParsedTextsAndKeysOfEveryLengthWriteBackTheSame) {
  for (const std::string& text : sample_texts()) {
    if (text.find('\0') != std::string::npos) continue;
    // The escaped form goes through the reader's decoding buffer, the plain one does not.
    for (const std::string& quoted : {"\"" + text + "\"", "\"\\u0041" + text + "\""}) {
      std::string document = "{" + quoted + ": " + quoted + "}";
      Result<Value> value = json::parse(document);
      ASSERT_TRUE(value) << document << ": " << value.message();
      std::string expected_text = quoted[1] == '\\' ? "A" + text : text;
      const Object::Member& member = value->as_object()->members().at(0);
      EXPECT_EQ(member.first, expected_text);
      EXPECT_EQ(member.second, Value(expected_text));
    }
  }
}

TEST(GameListReader, SkipsLongRunsOfEverySpaceAndStopsAtAnythingElse) {
  const std::string run = "  \t\r\n \r\n\t\t        \n\n\r\r   ";
  for (std::size_t cut = 0; cut <= run.size(); ++cut) {
    std::string space = run.substr(0, cut);
    std::string text = space + "[" + space + "1" + space + "," + space + "{" + space + "\"a\"" +
                       space + ":" + space + "true" + space + "}" + space + "]" + space;
    Result<Value> value = json::parse(text);
    ASSERT_TRUE(value) << cut << ": " << value.message();
    EXPECT_EQ(json::format_compact(*value), R"([1,{"a":true}])");
  }
  // A vertical tab is no JSON space, even deep inside a run of spaces.
  Result<Value> refused = json::parse("[" + run + "\v1]");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "line 7, column 4: expected a value but found byte 0x0B");
}

}  // namespace
}  // namespace spindrel::json
