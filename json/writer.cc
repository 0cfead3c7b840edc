#include "json/writer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "json/number_format.h"
#include "json/utf8.h"
#include "json/word_scan.h"

namespace spindrel::json {

namespace {

using namespace word_scan;

// Bytes the writer copies as they are: printable ASCII without the quote and the backslash.
constexpr std::array<bool, 256> kPlainInOutput = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7e; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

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

// Writes values in the file layout (`pretty`) or on one line, to a ByteCounter or a
// ByteWriter.
template <typename Sink>
class Writer {
 public:
  Writer(Sink& sink, bool pretty) : sink_(sink), pretty_(pretty) {}

  void write(const Value& value, int level) {
    switch (value.kind()) {
      case Value::Kind::null: sink_.put("null"); return;
      case Value::Kind::boolean: sink_.put(*value.as_bool() ? "true" : "false"); return;
      case Value::Kind::integer: sink_.put(value.as_integer()->digits); return;
      case Value::Kind::number: {
        DoubleBuffer buffer;
        sink_.put(double_text(*value.as_number(), buffer));
        return;
      }
      case Value::Kind::string: write_quoted(*value.as_string()); return;
      case Value::Kind::array: write_array(*value.as_array(), level); return;
      case Value::Kind::object: write_object(*value.as_object(), level); return;
    }
  }

 private:
  void write_array(const Array& array, int level) {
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

  void write_object(const Object& object, int level) {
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
        std::size_t length = utf8::sequence_length(p, end);
        char32_t code_point = length == 0 ? 0xfffd : utf8::decode(p, length);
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

std::string format(const Value& value, bool pretty) {
  ByteCounter counter;
  Writer<ByteCounter>(counter, pretty).write(value, 0);
  std::string text(counter.size(), '\0');
  ByteWriter writer(text.data());
  Writer<ByteWriter>(writer, pretty).write(value, 0);
  return text;
}

}  // namespace

std::string format_indented(const Value& value) { return format(value, true); }

std::string format_compact(const Value& value) { return format(value, false); }

}  // namespace spindrel::json
