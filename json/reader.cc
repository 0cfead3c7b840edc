#include "json/reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "json/utf8.h"
#include "json/word_scan.h"

namespace spindrel::json {

namespace {

using namespace word_scan;
using utf8::append_utf8;
using utf8::sequence_length;

// Deeper nesting than any game list needs; the bound keeps a hostile file from
// exhausting the stack.
constexpr int kMaxDepth = 512;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Objects with more members than this find repeated keys through a hash index rather
// than by walking the members.
constexpr std::size_t kLinearKeySearchLimit = 32;

// Bytes that stand for themselves inside JSON text: printable ASCII and DEL, but not the
// quote and the backslash. Everything else needs a closer look.
constexpr std::array<bool, 256> kPlainInText = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  space[' '] = space['\t'] = space['\n'] = space['\r'] = true;
  return space;
}();

// The first byte at or after `p` that is not plain in JSON text (see kPlainInText).
const char* skip_plain_text(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word = load_word(p);
    std::uint64_t special = (word & kHighBits) | bytes_below(word, 0x20) |
                            bytes_equal(word, '"') | bytes_equal(word, '\\');
    if (special != 0) return p + first_flagged(special);
    p += 8;
  }
  while (p < end && kPlainInText[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte for a message: the character itself when printable, else its hex code.
std::string describe_byte(const char* p, const char* end) {
  if (p >= end) return "end of text";
  unsigned char c = static_cast<unsigned char>(*p);
  if (c > 0x20 && c < 0x7f) return std::string("'") + *p + "'";
  static const char digits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + digits[c >> 4] + digits[c & 0xf];
}

// Reads one JSON value of the game list file format, each value straight into its place
// in the tree.
class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<Value> parse_document() {
    if (text_starts_with("\xEF\xBB\xBF")) {
      fail(p_, "a byte-order mark is not allowed at the start");
      return error();
    }
    Value value;
    skip_space();
    if (!parse_value(value, 0)) return error();
    skip_space();
    if (p_ != end_) {
      fail(p_, "unexpected " + describe_byte(p_, end_) + " after the value");
      return error();
    }
    return value;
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

  // "line L, column C: what", counting lines after LF, CR or CR LF and columns in
  // characters from 1.
  Error error() const {
    std::size_t line = 1, column = 1;
    for (const char* p = begin_; p < error_at_; ++p) {
      if (*p == '\n' || (*p == '\r' && (p + 1 == end_ || p[1] != '\n'))) {
        ++line;
        column = 1;
      } else if (*p != '\r' && (static_cast<unsigned char>(*p) & 0xc0) != 0x80) {
        ++column;
      }
    }
    return Error{"line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                 error_what_};
  }

  bool parse_value(Value& out, int depth) {
    if (p_ == end_) return fail(p_, "expected a value but found end of text");
    switch (*p_) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string_view plain;
        if (take_plain_text(plain)) {
          out.emplace<String>(plain);
          return true;
        }
        // Decoded in a buffer kept across texts, then stored at its exact size.
        text_.clear();
        if (!parse_string(text_)) return false;
        out.emplace<String>(text_);
        return true;
      }
      case 't': return parse_word("true") && (out.emplace<bool>(true), true);
      case 'f': return parse_word("false") && (out.emplace<bool>(false), true);
      case 'n': return parse_word("null");
      case 'N': return parse_word("NaN") && (out.emplace<double>(kNaN), true);
      case 'I': return parse_word("Infinity") && (out.emplace<double>(kInfinity), true);
      default:
        if (*p_ == '-' || is_digit(*p_)) return parse_number(out);
        return fail(p_, "expected a value but found " + describe_byte(p_, end_));
    }
  }

  bool parse_word(std::string_view word) {
    if (!text_starts_with(word)) return fail(p_, "expected a value but found " + describe_byte(p_, end_));
    p_ += word.size();
    return true;
  }

  bool enter(int depth) {
    if (depth <= kMaxDepth) return true;
    return fail(p_, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  bool parse_array(Value& out, int depth) {
    if (!enter(depth)) return false;
    ++p_;
    Array& array = out.emplace<Array>();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    array.reserve(size_hint(array_sizes_, depth));
    for (;;) {
      if (!parse_value(array.emplace_back(), depth)) return false;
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
    array_sizes_[depth] = array.size();
    return true;
  }

  bool parse_object(Value& out, int depth) {
    if (!enter(depth)) return false;
    ++p_;
    Object& object = out.emplace<Object>();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    object.reserve(size_hint(object_sizes_, depth));
    KeyIndex index;
    for (;;) {
      if (p_ == end_ || *p_ != '"') {
        return fail(p_, "expected '\"' to begin a key but found " + describe_byte(p_, end_));
      }
      std::string_view key;
      std::string escaped_key;
      if (!take_plain_text(key)) {
        if (!parse_string(escaped_key)) return false;
        key = escaped_key;
      }
      skip_space();
      if (p_ == end_ || *p_ != ':') {
        return fail(p_, "expected ':' after a key but found " + describe_byte(p_, end_));
      }
      ++p_;
      skip_space();
      if (!parse_value(member_slot(object, index, key), depth)) return false;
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
    object_sizes_[depth] = object.size();
    // An object that outgrew the size reserved for it holds up to twice the room it needs;
    // records are kept for the whole run, so they are brought back to their size.
    if (object.capacity() > object.size()) object.shrink_to_fit();
    return true;
  }

  // Containers at one depth tend to have the same size (the records of a game list), so
  // the last one's size, capped, is reserved for the next.
  static std::size_t size_hint(const std::vector<std::size_t>& sizes, int depth) {
    return std::min<std::size_t>(sizes[depth], 16);
  }

  // Where the value of `key` goes. A repeated key keeps the place of its first occurrence
  // and takes the new value. Large objects find repeated keys through `index`.
  using KeyIndex = std::unordered_map<std::string, std::size_t>;
  static Value& member_slot(Object& object, KeyIndex& index, std::string_view key) {
    const auto& members = object.members();
    if (members.size() < kLinearKeySearchLimit) {
      if (Value* existing = object.find(key)) return *existing = Value();
    } else {
      if (index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first.str(), i);
      }
      auto [place, added] = index.emplace(key, members.size());
      // The object is ours to change; members() only hands it out read-only.
      if (!added) return const_cast<Value&>(members[place->second].second) = Value();
    }
    return object.append(key);
  }

  // The common case of a quoted text at p_: printable ASCII only, no escapes. Then
  // `plain` is set to the text between the quotes and p_ moves past them; otherwise
  // nothing moves and parse_string takes over.
  bool take_plain_text(std::string_view& plain) {
    const char* run_end = skip_plain_text(p_ + 1, end_);
    if (run_end == end_ || *run_end != '"') return false;
    plain = std::string_view(p_ + 1, static_cast<std::size_t>(run_end - p_ - 1));
    p_ = run_end + 1;
    return true;
  }

  // Reads a quoted text at p_ into `out`: escapes decoded, UTF-8 checked, raw control
  // characters refused. Runs of plain bytes are copied whole.
  bool parse_string(std::string& out) {
    const char* opening = p_++;
    for (;;) {
      const char* run = p_;
      p_ = skip_plain_text(p_, end_);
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
      } else {
        auto* bytes = reinterpret_cast<const unsigned char*>(p_);
        std::size_t length = sequence_length(bytes, reinterpret_cast<const unsigned char*>(end_));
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

  // p_ stands after "\u". A surrogate pair must come as two escapes, high then low; a
  // lone surrogate stands for no character and cannot be kept as UTF-8, so it is refused.
  bool parse_unicode_escape(const char* backslash, std::string& out) {
    char32_t unit = 0;
    if (!read_hex4(backslash, unit)) return false;
    if (unit >= 0xdc00 && unit <= 0xdfff) {
      return fail(backslash, "lone low surrogate in a \\u escape");
    }
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const char* second = p_;
      char32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail(backslash, "high surrogate in a \\u escape without a low one after it");
      }
      p_ += 2;
      if (!read_hex4(second, low)) return false;
      if (low < 0xdc00 || low > 0xdfff) {
        return fail(backslash, "high surrogate in a \\u escape without a low one after it");
      }
      unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
    }
    append_utf8(out, unit);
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

  bool parse_number(Value& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) {
      ++p_;
      if (text_starts_with("Infinity")) {
        p_ += 8;
        out.emplace<double>(-kInfinity);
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
      out.emplace<Integer>(Integer{std::string_view(zero ? digits : start, integer_end)});
      return true;
    }
    out.emplace<double>(read_double(start, digits, integer_end));
    return true;
  }

  bool skip_digits() {
    const char* first = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return p_ != first;
  }

  // The nearest double to the number text [start, p_). Beyond the range of doubles the
  // value becomes an infinity or a zero of the number's sign, as in other JSON readers
  // of this format, rather than a failure.
  double read_double(const char* start, const char* digits, const char* integer_end) const {
    double value = 0;
    auto [end, problem] = std::from_chars(start, p_, value);
    (void)end;
    if (problem != std::errc::result_out_of_range) return value;
    bool negative = *start == '-';
    if (decimal_exponent(digits, integer_end) > 0) {
      return negative ? -kInfinity : kInfinity;
    }
    return negative ? -0.0 : 0.0;
  }

  // The power of ten of the first non-zero digit of the number whose digits start at
  // `digits` (0 for 1.5, 2 for 100, -3 for 0.001e0); only its sign matters, so a huge
  // exponent is clamped.
  long decimal_exponent(const char* digits, const char* integer_end) const {
    long position = static_cast<long>(integer_end - digits) - 1;
    const char* p = digits;
    for (; p < p_ && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') continue;
      if (*p != '0') break;
      --position;
    }
    const char* e = p;
    while (e < p_ && *e != 'e' && *e != 'E') ++e;
    long exponent = 0;
    if (e < p_) {
      const char* q = e + 1;
      bool minus = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q < p_; ++q) exponent = std::min(exponent * 10 + (*q - '0'), 1L << 40);
      if (minus) exponent = -exponent;
    }
    return position + exponent;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* error_at_ = nullptr;
  std::string error_what_;
  std::string text_;
  // The size of the last finished array and object at each depth.
  std::vector<std::size_t> array_sizes_ = std::vector<std::size_t>(kMaxDepth + 1);
  std::vector<std::size_t> object_sizes_ = std::vector<std::size_t>(kMaxDepth + 1);
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace spindrel::json
