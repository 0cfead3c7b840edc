#include "catalog/game_list_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace spindrel::catalog {

namespace {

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

// Bytes the writer copies as they are: printable ASCII without the quote and the backslash.
constexpr std::array<bool, 256> kPlainInOutput = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7e; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  space[' '] = space['\t'] = space['\n'] = space['\r'] = true;
  return space;
}();

// Text is scanned eight bytes at a time as one word; each test gives a word with the high
// bit set in every byte that passes it.
constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;

std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The bytes of `word` below `limit` (1 to 0x80); exact, as no carry crosses a byte.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned limit) {
  return ~(((word & ~kHighBits) + kOnes * (0x80 - limit)) | word) & kHighBits;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, char c) {
  return bytes_below(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}

// The position in the text of the first byte flagged in `flags` (not zero).
std::size_t first_flagged(std::uint64_t flags) {
  int bit = std::endian::native == std::endian::little ? std::countr_zero(flags)
                                                       : std::countl_zero(flags);
  return static_cast<std::size_t>(bit) / 8;
}

// The first byte at or after `p` that the writer cannot copy as it is (see kPlainInOutput).
const unsigned char* skip_plain_output(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8) {
    std::uint64_t word = load_word(reinterpret_cast<const char*>(p));
    std::uint64_t special = (word & kHighBits) | bytes_below(word, 0x20) | bytes_equal(word, '"') |
                            bytes_equal(word, '\\') | bytes_equal(word, '\x7f');
    if (special != 0) return p + first_flagged(special);
    p += 8;
  }
  while (p < end && kPlainInOutput[*p]) ++p;
  return p;
}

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

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xc0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xe0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  }
}

// The length of the well-formed UTF-8 sequence at `p` (a byte of 0x80 or above), or 0
// when it is not one: overlong forms, encoded surrogates and values beyond U+10FFFF are
// not UTF-8.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xbf) {
    return p + i < end && p[i] >= low && p[i] <= high;
  };
  unsigned char lead = p[0];
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

char32_t decode_utf8(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 2: return (char32_t(p[0] & 0x1f) << 6) | (p[1] & 0x3f);
    case 3: return (char32_t(p[0] & 0x0f) << 12) | (char32_t(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3f) << 12) |
             (char32_t(p[2] & 0x3f) << 6) | (p[3] & 0x3f);
  }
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

  Result<json::Value> parse_document() {
    if (text_starts_with("\xEF\xBB\xBF")) {
      fail(p_, "a byte-order mark is not allowed at the start");
      return error();
    }
    json::Value value;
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

  bool parse_value(json::Value& out, int depth) {
    if (p_ == end_) return fail(p_, "expected a value but found end of text");
    switch (*p_) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string_view plain;
        if (take_plain_text(plain)) {
          out.emplace<json::String>(plain);
          return true;
        }
        // Decoded in a buffer kept across texts, then stored at its exact size.
        text_.clear();
        if (!parse_string(text_)) return false;
        out.emplace<json::String>(text_);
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

  bool parse_array(json::Value& out, int depth) {
    if (!enter(depth)) return false;
    ++p_;
    json::Array& array = out.emplace<json::Array>();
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

  bool parse_object(json::Value& out, int depth) {
    if (!enter(depth)) return false;
    ++p_;
    json::Object& object = out.emplace<json::Object>();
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
  static json::Value& member_slot(json::Object& object, KeyIndex& index, std::string_view key) {
    const auto& members = object.members();
    if (members.size() < kLinearKeySearchLimit) {
      if (json::Value* existing = object.find(key)) return *existing = json::Value();
    } else {
      if (index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first.str(), i);
      }
      auto [place, added] = index.emplace(key, members.size());
      // The object is ours to change; members() only hands it out read-only.
      if (!added) return const_cast<json::Value&>(members[place->second].second) = json::Value();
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
        std::size_t length = utf8_sequence_length(bytes, reinterpret_cast<const unsigned char*>(end_));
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

  bool parse_number(json::Value& out) {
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
      out.emplace<json::Integer>(json::Integer{std::string_view(zero ? digits : start, integer_end)});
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
  std::int64_t decimal_exponent(const char* digits, const char* integer_end) const {
    std::int64_t position = static_cast<std::int64_t>(integer_end - digits) - 1;
    const char* p = digits;
    for (; p < p_ && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') continue;
      if (*p != '0') break;
      --position;
    }
    const char* e = p;
    while (e < p_ && *e != 'e' && *e != 'E') ++e;
    // Capped far beyond any exponent a double has, and far below overflow ('long' is
    // 32 bits on Windows, so the width is spelled out).
    std::int64_t exponent = 0;
    if (e < p_) {
      const char* q = e + 1;
      bool minus = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q < p_; ++q) exponent = std::min<std::int64_t>(exponent * 10 + (*q - '0'), std::int64_t{1} << 40);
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

// Where written text goes. The writer runs twice: a first pass only counts the bytes,
// the second puts them into a string of exactly that size, so the text is never copied
// while it grows (a catalog's text is megabytes).
class ByteCounter {
 public:
  void put(char) { ++size_; }
  void put(std::string_view text) { size_ += text.size(); }
  void fill(std::size_t count, char) { size_ += count; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(char* out) : out_(out) {}
  void put(char c) { *out_++ = c; }
  void put(std::string_view text) {
    std::memcpy(out_, text.data(), text.size());
    out_ += text.size();
  }
  void fill(std::size_t count, char c) {
    std::memset(out_, c, count);
    out_ += count;
  }

 private:
  char* out_;
};

// Room for the longest double: a sign, 17 digits, "0.000" or an exponent.
using DoubleBuffer = std::array<char, 32>;

// Shortest round-trip digits, laid out positionally for magnitudes from 1e-4 up to below
// 1e16 and with an exponent otherwise, as text in `buffer`.
std::string_view double_text(double value, DoubleBuffer& buffer) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char scientific[32];
  char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                            std::chars_format::scientific).ptr;
  char* e = std::find(scientific, end, 'e');
  int exponent = 0;
  std::from_chars(e + 2, end, exponent);
  if (e[1] == '-') exponent = -exponent;
  char* out = buffer.data();
  if (exponent < -4 || exponent >= 16) {
    out = std::copy(scientific, end, out);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
  }

  const char* mantissa = scientific;
  if (*mantissa == '-') *out++ = *mantissa++;
  char digits[20];
  std::size_t count = 0;
  for (const char* p = mantissa; p < e; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  if (exponent < 0) {
    out = std::copy_n("0.", 2, out);
    out = std::fill_n(out, -exponent - 1, '0');
    out = std::copy_n(digits, count, out);
  } else {
    std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    out = std::copy_n(digits, std::min(count, whole), out);
    if (count <= whole) {
      out = std::fill_n(out, whole - count, '0');
      out = std::copy_n(".0", 2, out);
    } else {
      *out++ = '.';
      out = std::copy_n(digits + whole, count - whole, out);
    }
  }
  return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

// Writes values in the file layout (`pretty`) or on one line, to a ByteCounter or a
// ByteWriter.
template <typename Sink>
class Writer {
 public:
  Writer(Sink& sink, bool pretty) : sink_(sink), pretty_(pretty) {}

  void write(const json::Value& value, int level) {
    switch (value.kind()) {
      case json::Value::Kind::null: sink_.put("null"); return;
      case json::Value::Kind::boolean: sink_.put(*value.as_bool() ? "true" : "false"); return;
      case json::Value::Kind::integer: sink_.put(value.as_integer()->digits); return;
      case json::Value::Kind::number: {
        DoubleBuffer buffer;
        sink_.put(double_text(*value.as_number(), buffer));
        return;
      }
      case json::Value::Kind::string: write_quoted(*value.as_string()); return;
      case json::Value::Kind::array: write_array(*value.as_array(), level); return;
      case json::Value::Kind::object: write_object(*value.as_object(), level); return;
    }
  }

 private:
  void write_array(const json::Array& array, int level) {
    if (array.empty()) {
      sink_.put("[]");
      return;
    }
    sink_.put('[');
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) sink_.put(',');
      break_line(level + 1);
      write(array[i], level + 1);
    }
    break_line(level);
    sink_.put(']');
  }

  void write_object(const json::Object& object, int level) {
    if (object.empty()) {
      sink_.put("{}");
      return;
    }
    sink_.put('{');
    bool first = true;
    for (const auto& [key, value] : object.members()) {
      if (!first) sink_.put(',');
      first = false;
      break_line(level + 1);
      write_quoted(key);
      sink_.put(pretty_ ? ": " : ":");
      write(value, level + 1);
    }
    break_line(level);
    sink_.put('}');
  }

  void break_line(int level) {
    if (!pretty_) return;
    sink_.put("\r\n");
    sink_.fill(static_cast<std::size_t>(level) * 2, ' ');
  }

  // `text` quoted, in ASCII only. Bytes that are not UTF-8 (never from a file this module
  // read) are written as U+FFFD rather than passed through.
  void write_quoted(std::string_view text) {
    sink_.put('"');
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = p + text.size();
    while (p < end) {
      const unsigned char* run = p;
      p = skip_plain_output(p, end);
      sink_.put(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
      if (p == end) break;
      if (std::string_view escape = short_escape(*p); !escape.empty()) {
        sink_.put(escape);
        ++p;
      } else if (*p < 0x80) {
        write_hex_escape(*p++);
      } else {
        std::size_t length = utf8_sequence_length(p, end);
        char32_t code_point = length == 0 ? 0xfffd : decode_utf8(p, length);
        p += length == 0 ? 1 : length;
        if (code_point < 0x10000) {
          write_hex_escape(code_point);
        } else {
          code_point -= 0x10000;
          write_hex_escape(0xd800 + (code_point >> 10));
          write_hex_escape(0xdc00 + (code_point & 0x3ff));
        }
      }
    }
    sink_.put('"');
  }

  static std::string_view short_escape(unsigned char c) {
    switch (c) {
      case '"': return "\\\"";
      case '\\': return "\\\\";
      case '\n': return "\\n";
      case '\r': return "\\r";
      case '\t': return "\\t";
      case '\b': return "\\b";
      case '\f': return "\\f";
      default: return {};
    }
  }

  void write_hex_escape(char32_t unit) {
    static const char digits[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', digits[(unit >> 12) & 0xf], digits[(unit >> 8) & 0xf],
                            digits[(unit >> 4) & 0xf], digits[unit & 0xf]};
    sink_.put(std::string_view(escape, 6));
  }

  Sink& sink_;
  bool pretty_;
};

std::string format(const json::Value& value, bool pretty) {
  ByteCounter counter;
  Writer<ByteCounter>(counter, pretty).write(value, 0);
  std::string text(counter.size(), '\0');
  ByteWriter writer(text.data());
  Writer<ByteWriter>(writer, pretty).write(value, 0);
  return text;
}

}  // namespace

Result<json::Value> parse_game_list(std::string_view text) { return Parser(text).parse_document(); }

std::string format_game_list(const json::Value& value) { return format(value, true); }

std::string format_compact(const json::Value& value) { return format(value, false); }

std::string format_double(double value) {
  DoubleBuffer buffer;
  return std::string(double_text(value, buffer));
}

Result<json::Value> read_game_list_file(const std::string& path) {
  Result<std::string> text = platform::read_whole_file(path);
  if (!text) return text.error();
  Result<json::Value> value = parse_game_list(*text);
  if (!value) return Error{"Cannot parse " + path + ": " + value.message()};
  return value;
}

Result<void> write_game_list_file(const std::string& path, const json::Value& value) {
  return platform::replace_file_contents(path, format_game_list(value));
}

}  // namespace spindrel::catalog
