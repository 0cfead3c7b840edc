#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "json/document.h"
#include "json/event_parser.h"

namespace spindrel::json {

namespace event_parser {

std::string describe_byte(const char* p, const char* end) {
  if (p >= end) return "end of text";
  unsigned char c = static_cast<unsigned char>(*p);
  if (c > 0x20 && c < 0x7f) return std::string("'") + *p + "'";
  static const char digits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + digits[c >> 4] + digits[c & 0xf];
}

Error error_at(std::string_view text, const char* at, const std::string& what) {
  std::size_t line = 1, column = 1;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < at; ++p) {
    if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) {
      ++line;
      column = 1;
    } else if (*p != '\r' && (static_cast<unsigned char>(*p) & 0xc0) != 0x80) {
      ++column;
    }
  }
  return Error{"line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what};
}

namespace {

// The power of ten of the first non-zero digit of the number [digits, end) whose integer
// part ends at `integer_end` (0 for 1.5, 2 for 100, -3 for 0.001e0); only its sign
// matters, so a huge exponent is clamped.
std::int64_t decimal_exponent(const char* digits, const char* integer_end, const char* end) {
  std::int64_t position = static_cast<std::int64_t>(integer_end - digits) - 1;
  const char* p = digits;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') continue;
    if (*p != '0') break;
    --position;
  }
  const char* e = p;
  while (e < end && *e != 'e' && *e != 'E') ++e;
  std::int64_t exponent = 0;
  if (e < end) {
    const char* q = e + 1;
    bool minus = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    for (; q < end; ++q) exponent = std::min<std::int64_t>(exponent * 10 + (*q - '0'), std::int64_t{1} << 40);
    if (minus) exponent = -exponent;
  }
  return position + exponent;
}

}  // namespace

double read_double(const char* start, const char* digits, const char* integer_end, const char* end) {
  double value = 0;
  auto [stop, problem] = std::from_chars(start, end, value);
  (void)stop;
  if (problem != std::errc::result_out_of_range) return value;
  bool negative = *start == '-';
  if (decimal_exponent(digits, integer_end, end) > 0) return negative ? -kInfinity : kInfinity;
  return negative ? -0.0 : 0.0;
}

}  // namespace event_parser

Result<Value> parse(std::string_view text) {
  Result<Document> document = Document::parse(std::string(text));
  if (!document) return document.error();
  return document->root().to_value();
}

}  // namespace spindrel::json
