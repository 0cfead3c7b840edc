#pragma once

// The one JSON reader of the system, as a template over what is made of the text: a
// document (json/document.h), or only counts (the catalog merge's scan, which builds
// nothing). Every reader therefore accepts and refuses exactly the same texts, with the
// same messages. Internal to json/ and the scans built on it; everything else reads
// through json/reader.h or json/document.h.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/utf8.h"
#include "json/word_scan.h"
#include "support/result.h"

namespace spindrel::json {

namespace event_parser {

using namespace word_scan;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  space[' '] = space['\t'] = space['\n'] = space['\r'] = true;
  return space;
}();

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte for a message: the character itself when printable, else its hex code.
std::string describe_byte(const char* p, const char* end);

// "line L, column C: what" for the position `at` of `text`, counting lines after LF, CR
// or CR LF and columns in characters from 1.
Error error_at(std::string_view text, const char* at, const std::string& what);

// The nearest double to the number text [start, end), whose digits start at `digits` and
// whose integer part ends at `integer_end`. Beyond the range of doubles the value becomes
// an infinity or a zero of the number's sign, as in other JSON readers of this format.
double read_double(const char* start, const char* digits, const char* integer_end, const char* end);

// Reads one JSON value and tells `handler` what it finds, in text order:
//   begin_array(), end_array(), begin_object(), end_object();
//   key(text), before the value of each member;
//   null(), boolean(b), integer(digits), number(d), string(text).
// Texts are passed as views: into the source text when it holds the text as it is, in
// plain bytes only (word_scan::kPlain: a writer copies them as they are), else into a buffer
// that the next text reuses (`stable` false), so a handler that keeps a text copies it
// then. Integers come as their digits with an optional "-" ("-0" as "0").
// The error says what is wrong and where (line and column).
template <typename Handler>
class Parser {
 public:
  Parser(std::string_view text, Handler& handler)
      : text_(text), p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

  Result<void> parse_document() {
    if (text_starts_with("\xEF\xBB\xBF")) {
      fail(p_, "a byte-order mark is not allowed at the start");
      return error();
    }
    skip_space();
    if (!parse_value(0)) return error();
    skip_space();
    if (p_ != end_) {
      fail(p_, "unexpected " + describe_byte(p_, end_) + " after the value");
      return error();
    }
    return {};
  }

 private:
  bool text_starts_with(std::string_view word) const {
    return static_cast<std::size_t>(end_ - p_) >= word.size() &&
           std::memcmp(p_, word.data(), word.size()) == 0;
  }

  void skip_space() {
    const char* p = p_;
    if (p == end_ || !kSpace[static_cast<unsigned char>(*p)]) return;
    // The indentation of a written file comes in runs of many bytes, so runs are skipped
    // a word at a time.
    while (end_ - p >= 8) {
      std::uint64_t word = load_word(p);
      std::uint64_t space = bytes_equal(word, ' ') | bytes_equal(word, '\n') |
                            bytes_equal(word, '\r') | bytes_equal(word, '\t');
      if (std::uint64_t other = ~space & kHighBits; other != 0) {
        p_ = p + first_flagged(other);
        return;
      }
      p += 8;
    }
    while (p < end_ && kSpace[static_cast<unsigned char>(*p)]) ++p;
    p_ = p;
  }

  bool fail(const char* at, std::string what) {
    error_at_ = at;
    error_what_ = std::move(what);
    return false;
  }

  Error error() const { return error_at(text_, error_at_, error_what_); }

  bool parse_value(int depth) {
    if (p_ == end_) return fail(p_, "expected a value but found end of text");
    switch (*p_) {
      case '{': return parse_object(depth + 1);
      case '[': return parse_array(depth + 1);
      case '"': {
        std::string_view text;
        bool stable = false;
        if (!read_string(text, stable)) return false;
        handler_.string(text, stable);
        return true;
      }
      case 't': return parse_word("true") && (handler_.boolean(true), true);
      case 'f': return parse_word("false") && (handler_.boolean(false), true);
      case 'n': return parse_word("null") && (handler_.null(), true);
      case 'N': return parse_word("NaN") && (handler_.number(kNaN), true);
      case 'I': return parse_word("Infinity") && (handler_.number(kInfinity), true);
      default:
        if (*p_ == '-' || is_digit(*p_)) return parse_number();
        return fail(p_, "expected a value but found " + describe_byte(p_, end_));
    }
  }

  bool parse_word(std::string_view word) {
    if (!text_starts_with(word)) return fail(p_, "expected a value but found " + describe_byte(p_, end_));
    p_ += word.size();
    return true;
  }

  bool enter(int depth) {
    if (depth <= kMaxNestingDepth) return true;
    return fail(p_, "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  }

  bool parse_array(int depth) {
    if (!enter(depth)) return false;
    ++p_;
    handler_.begin_array();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      handler_.end_array();
      return true;
    }
    for (;;) {
      if (!parse_value(depth)) return false;
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ < end_ && *p_ == ']') break;
      return fail(p_, "expected ',' or ']' but found " + describe_byte(p_, end_));
    }
    ++p_;
    handler_.end_array();
    return true;
  }

  bool parse_object(int depth) {
    if (!enter(depth)) return false;
    ++p_;
    handler_.begin_object();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      handler_.end_object();
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') {
        return fail(p_, "expected '\"' to begin a key but found " + describe_byte(p_, end_));
      }
      std::string_view key;
      bool stable = false;
      if (!read_string(key, stable)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') {
        return fail(p_, "expected ':' after a key but found " + describe_byte(p_, end_));
      }
      ++p_;
      handler_.key(key, stable);
      skip_space();
      if (!parse_value(depth)) return false;
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ < end_ && *p_ == '}') break;
      return fail(p_, "expected ',' or '}' but found " + describe_byte(p_, end_));
    }
    ++p_;
    handler_.end_object();
    return true;
  }

  // The quoted text at p_. The common case, plain bytes only (word_scan::kPlain), is a view
  // into the source (`stable`); anything else is decoded into `decoded_`.
  bool read_string(std::string_view& text, bool& stable) {
    const char* run_end = skip_plain(p_ + 1, end_);
    if (run_end != end_ && *run_end == '"') {
      text = std::string_view(p_ + 1, static_cast<std::size_t>(run_end - p_ - 1));
      p_ = run_end + 1;
      stable = true;
      return true;
    }
    decoded_.clear();
    if (!parse_string(decoded_)) return false;
    text = decoded_;
    stable = false;
    return true;
  }

  // Reads a quoted text at p_ into `out`: escapes decoded, UTF-8 checked, raw control
  // characters refused. Runs of plain bytes are copied whole.
  bool parse_string(std::string& out) {
    const char* opening = p_++;
    for (;;) {
      const char* run = p_;
      p_ = skip_plain(p_, end_);
      out.append(run, p_);
      if (p_ == end_) return fail(opening, "text is not closed by '\"'");
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!parse_escape(out)) return false;
      } else if (c < 0x20) {
        static const char digits[] = "0123456789ABCDEF";
        return fail(p_, std::string("raw control character U+00") + digits[c >> 4] + digits[c & 0xf] +
                            " in text; it must be written as an escape");
      } else if (c == 0x7f) {
        out += *p_++;  // DEL stands for itself, though no writer copies it as it is
      } else {
        auto* bytes = reinterpret_cast<const unsigned char*>(p_);
        std::size_t length = utf8::sequence_length(bytes, reinterpret_cast<const unsigned char*>(end_));
        if (length == 0) return fail(p_, "text holds " + describe_byte(p_, end_) + ", which is not UTF-8");
        out.append(p_, length);
        p_ += length;
      }
    }
  }

  bool parse_escape(std::string& out) {
    const char* backslash = p_++;
    if (p_ == end_) return fail(backslash, "text is not closed by '\"'");
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return parse_unicode_escape(backslash, out);
      default:
        return fail(backslash, "invalid escape in text: '\\' followed by " + describe_byte(p_ - 1, end_));
    }
  }

  // p_ stands after "\u". A high surrogate followed by an escaped low one is one
  // character. A surrogate on its own is kept as the code unit it is, in the three-byte
  // form UTF-8 would give it (see utf8::append_code_unit), so that the writers give back
  // the same escape.
  bool parse_unicode_escape(const char* backslash, std::string& out) {
    char32_t unit = 0;
    if (!read_hex4(backslash, unit)) return false;
    if (unit >= 0xd800 && unit <= 0xdbff && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char* second = p_;
      char32_t low = 0;
      p_ += 2;
      if (!read_hex4(second, low)) return false;
      if (low >= 0xdc00 && low <= 0xdfff) {
        utf8::append_utf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        return true;
      }
      utf8::append_code_unit(out, unit);
      unit = low;
      // The second escape stands on its own: a character, or a surrogate again.
      if (unit >= 0xd800 && unit <= 0xdbff) {
        p_ -= 6;
        return parse_escape(out);
      }
    }
    utf8::append_code_unit(out, unit);
    return true;
  }

  bool read_hex4(const char* backslash, char32_t& unit) {
    if (end_ - p_ < 4) return fail(backslash, "a \\u escape needs four hexadecimal digits");
    for (int i = 0; i < 4; ++i) {
      int digit = hex_value(p_[i]);
      if (digit < 0) return fail(backslash, "a \\u escape needs four hexadecimal digits");
      unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  bool parse_number() {
    const char* start = p_;
    if (*p_ == '-') {
      ++p_;
      if (text_starts_with("Infinity")) {
        p_ += 8;
        handler_.number(-kInfinity);
        return true;
      }
    }
    const char* digits = p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
      if (p_ < end_ && is_digit(*p_)) return fail(digits, "a number must not start with a zero");
    } else if (p_ < end_ && is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    } else {
      return fail(p_, "a number needs digits but found " + describe_byte(p_, end_));
    }
    const char* integer_end = p_;
    bool exact = true;
    if (p_ < end_ && *p_ == '.') {
      exact = false;
      ++p_;
      if (!skip_digits()) return fail(p_, "a number needs digits after '.' but found " + describe_byte(p_, end_));
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      exact = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skip_digits()) {
        return fail(p_, "a number needs digits in its exponent but found " + describe_byte(p_, end_));
      }
    }
    if (exact) {
      bool zero = integer_end - digits == 1 && *digits == '0';
      const char* first = zero ? digits : start;
      handler_.integer(std::string_view(first, static_cast<std::size_t>(integer_end - first)));
      return true;
    }
    handler_.number(read_double(start, digits, integer_end, p_));
    return true;
  }

  bool skip_digits() {
    const char* first = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return p_ != first;
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
  Handler& handler_;
  const char* error_at_ = nullptr;
  std::string error_what_;
  std::string decoded_;
};

}  // namespace event_parser
}  // namespace spindrel::json
