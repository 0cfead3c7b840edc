#include "support/lowercase.h"

#include <algorithm>
#include <cstddef>

#include "support/lowercase_table.h"

namespace spindrel {
namespace {

namespace table = lowercase_table;

// Marks a sequence of bytes that is not UTF-8.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

struct Decoded {
  char32_t code_point;  // kNotUtf8 for an ill-formed sequence
  std::size_t length;   // bytes taken, at least 1
};

// The code point that starts at `text[at]`. An ill-formed sequence takes its longest
// start that could have begun a character (Unicode's "maximal subpart"), never the byte
// that broke it, so the text after it decodes as if it were not there.
Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code_point;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kNotUtf8, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) return {kNotUtf8, i};
    code_point = code_point << 6 | (byte(at + i) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length};
}

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The last entry of sorted `entries` whose first code point is not after `code_point`.
template <typename Entry, typename First>
const Entry* entry_at_or_before(const Entry* entries, std::size_t count, char32_t code_point,
                                First first) {
  const Entry* after = std::upper_bound(
      entries, entries + count, code_point,
      [&](char32_t wanted, const Entry& entry) { return wanted < first(entry); });
  return after == entries ? nullptr : after - 1;
}

bool in_ranges(const table::Range* ranges, std::size_t count, char32_t code_point) {
  const table::Range* range = entry_at_or_before(ranges, count, code_point,
                                                 [](const table::Range& r) { return r.first; });
  return range != nullptr && code_point <= range->last;
}

bool is_case_ignorable(char32_t code_point) {
  return in_ranges(table::kCaseIgnorable, table::kCaseIgnorableCount, code_point);
}

bool is_cased(char32_t code_point) {
  return in_ranges(table::kCased, table::kCasedCount, code_point);
}

char32_t simple_lower(char32_t code_point) {
  const table::Run* run = entry_at_or_before(table::kRuns, table::kRunCount, code_point,
                                             [](const table::Run& r) { return r.first; });
  if (run == nullptr) return code_point;
  const char32_t offset = code_point - run->first;
  if (offset % run->stride != 0 || offset / run->stride >= run->count) return code_point;
  return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + run->delta);
}

void append_lower(char32_t code_point, std::string& out) {
  const table::Expansion* expansion =
      entry_at_or_before(table::kExpansions, table::kExpansionCount, code_point,
                         [](const table::Expansion& e) { return e.code_point; });
  if (expansion != nullptr && expansion->code_point == code_point) {
    for (std::size_t i = 0; i < expansion->length; ++i) append_utf8(expansion->lower[i], out);
    return;
  }
  append_utf8(simple_lower(code_point), out);
}

// Whether `text` from `at` on holds a cased letter behind nothing but case-ignorable
// characters. A character that is both counts as case-ignorable; bytes that are not
// UTF-8 end the search as the end of the text would.
bool cased_letter_follows(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const Decoded next = decode(text, at);
    if (next.code_point == kNotUtf8) return false;
    if (!is_case_ignorable(next.code_point)) return is_cased(next.code_point);
    at += next.length;
  }
  return false;
}

}  // namespace

std::string lowercase(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower(utf8);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  std::string lower;
  lower.reserve(utf8.size());
  // Whether a cased letter comes before, behind nothing but case-ignorable characters:
  // with no cased letter after, a capital sigma then ends a word (the Final_Sigma rule).
  bool after_cased_letter = false;
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded piece = decode(utf8, at);
    const char32_t code_point = piece.code_point;
    if (code_point == kNotUtf8) {
      lower.append(utf8.substr(at, piece.length));
      after_cased_letter = false;
    } else {
      if (code_point == table::kCapitalSigma && after_cased_letter &&
          !cased_letter_follows(utf8, at + piece.length)) {
        append_utf8(table::kFinalSigma, lower);
      } else {
        append_lower(code_point, lower);
      }
      if (!is_case_ignorable(code_point)) after_cased_letter = is_cased(code_point);
    }
    at += piece.length;
  }
  return lower;
}

}  // namespace spindrel
