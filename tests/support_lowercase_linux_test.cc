// The lower-case table against ICU, which the product once linked: every code point, alone
// and in the contexts of the Final_Sigma rule. ICU is linked into this test only.
#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <string>

#include "support/lowercase.h"

namespace spindrel {
namespace {

// ICU's full lower-case mapping in the root locale: no language's special rules.
std::string icu_lowercase(const std::string& utf8) {
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status) << " for " << utf8;
  return lower;
}

std::string utf8(char32_t code_point) {
  char buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, code_point);
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool is_surrogate(char32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

TEST(LowercaseAgainstIcu, UnicodeVersionsAgree) {
  // The table is generated from Debian's unicode-data; ICU carries its own copy.
  UVersionInfo version;
  u_getUnicodeVersion(version);
  EXPECT_EQ(version[0], 15) << "ICU's Unicode version differs from the table's (15.0)";
  EXPECT_EQ(version[1], 0);
}

TEST(LowercaseAgainstIcu, EveryCodePointAlone) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string text = utf8(c);
    if (lowercase(text) != icu_lowercase(text) && ++differences <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(differences, 0);
}

// Each code point before a capital sigma (is it a cased letter?), between a letter and the
// sigma (is it case-ignorable?) and after the sigma (does a cased letter follow?).
TEST(LowercaseAgainstIcu, EveryCodePointAroundAFinalSigma) {
  const std::string sigma = "\xCE\xA3";
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string text = utf8(c);
    for (const std::string& context : {text + sigma, "A" + text + sigma, "A" + sigma + text,
                                       "A" + sigma + text + "b"}) {
      if (lowercase(context) != icu_lowercase(context) && ++differences <= 20) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " in " << context;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(LowercaseAgainstIcu, BytesThatAreNotUtf8) {
  const char* cases[] = {
      "A\xFF" "B",              // never a UTF-8 byte
      "\xC0\xAF" "Z",           // overlong
      "\xED\xA0\x80Z",          // a surrogate
      "\xF4\x90\x80\x80Z",      // past U+10FFFF
      "\xE2\x82" "A",           // cut short before a letter
      "\xF0\x9F\x98" "\xC3\x89",  // cut short before a full character
      "A\xCE\xA3\xFF",          // a sigma before bad bytes
      "A\xFF\xCE\xA3",          // a sigma after bad bytes
      "\x80\x80\xC3",           // stray continuation bytes, a lead at the end
  };
  for (const std::string text : cases) EXPECT_EQ(lowercase(text), icu_lowercase(text)) << text;
}

}  // namespace
}  // namespace spindrel
