// json::Document, the read-only tree over a kept text: it holds what json::parse reads,
// repeated keys and escapes included, and writes the same bytes as the value does.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/document.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace spindrel::json {
namespace {

Document document_of(std::string text) {
  Result<Document> document = Document::parse(std::move(text));
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.message());
  return std::move(document).value();
}

// Texts with every kind of value, escapes, repeated keys (in small objects and in one
// large enough to be indexed) and nesting.
std::vector<std::string> sample_texts() {
  std::string large = "{";
  for (int i = 0; i < 100; ++i) large += "\"k" + std::to_string(i % 40) + "\":" + std::to_string(i) + ",";
  large += "\"last\":[]}";
  return {
      "[]",
      "{}",
      "\"caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\\\ \\/ \\t\\r\\n\\b\\f \\u0000 \\ud800\"",
      "[1, -0, 0, -12, 123456789012345678901234567890, 1.5e3, 1e400, -1e-400, NaN, -Infinity, Infinity]",
      "[true, false, null, [[]], {\"x\": {}}, [{\"a\": [1, {\"b\": null}]}]]",
      "{\"a\": 1, \"b\": 2, \"a\": {\"c\": 3}, \"\\u0061\": [4]}",
      "[{\"name\":\"Zo\xc3\xab\",\"exe\":\"zoe.exe\",\"appId\":\"12\",\"exe\":\"Zoe.exe\"}]",
      large,
  };
}

TEST(JsonDocument, HoldsWhatTheReaderReads) {
  for (const std::string& text : sample_texts()) {
    Document document = document_of(text);
    Result<Value> value = parse(text);
    ASSERT_TRUE(value.ok()) << text;
    EXPECT_EQ(document.root().to_value(), *value) << text;
    EXPECT_EQ(format_indented(document), format_indented(*value)) << text;
    EXPECT_EQ(format_compact(document), format_compact(*value)) << text;
  }
}

// A list of thousands of records is written in parts at once; the parts join into the
// same text, for every length around the parts' bounds.
TEST(JsonDocument, WritesALargeListInPartsAsOneText) {
  for (int count : {4095, 4096, 4097, 10001}) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ",\r\n  ";
      text += "{\"name\": \"Caf\u00e9 " + std::to_string(i) + "\", \"exe\": \"g" + std::to_string(i) +
              ".exe\", \"n\": [" + std::to_string(i % 7) + ", 1.5, null]}";
    }
    text += "]";
    Document document = document_of(text);
    Result<Value> value = parse(text);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(format_compact(document), format_compact(*value)) << count;
  }
}

TEST(JsonDocument, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  Document document = document_of(R"({"a": 1, "b": 2, "a": [3], "\u0062": "two"})");
  Node root = document.root();
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.key(0), "a");
  EXPECT_TRUE(root.value(0).is_array());
  EXPECT_EQ(root.value(0).element(0).text(), "3");
  EXPECT_EQ(root.key(1), "b");
  EXPECT_EQ(root.value(1).text(), "two");
  EXPECT_EQ(root.find("b"), 1u);
  EXPECT_EQ(root.find("c"), root.size());
}

TEST(JsonDocument, StaysWholeWhenMoved) {
  // Short texts too: the document's own copy of them must not move with it.
  for (std::string text : {std::string("\"ab\""), std::string("[\"a\\u00e9\", \"plain\"]"), sample_texts().back()}) {
    Document first = document_of(text);
    Value expected = first.root().to_value();
    Document moved = std::move(first);
    EXPECT_EQ(moved.root().to_value(), expected) << text;
    std::vector<Document> many;
    many.push_back(std::move(moved));
    many.push_back(document_of("[]"));
    EXPECT_EQ(many.front().root().to_value(), expected) << text;
  }
}

TEST(JsonDocument, RefusesWhatTheReaderRefusesWithTheSameMessage) {
  for (const char* text : {"", "[1,]", "{\"a\" 1}", "\xef\xbb\xbf[]", "[\"\x01\"]", "[01]", "[1] x"}) {
    Result<Document> document = Document::parse(text);
    Result<Value> value = parse(text);
    ASSERT_FALSE(document.ok()) << text;
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(document.message(), value.message()) << text;
  }
}

}  // namespace
}  // namespace spindrel::json
