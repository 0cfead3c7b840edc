#include "support/lowercase.h"

#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/bytestream.h>

#include <algorithm>

namespace spindrel {

std::string lowercase(std::string_view utf8) {
  bool ascii = std::all_of(utf8.begin(), utf8.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower(utf8);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no Turkish or Lithuanian special rules, the same answer everywhere.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(utf8);
  return lower;
}

}  // namespace spindrel
