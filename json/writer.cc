#include "json/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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

// Where written text goes: one buffer that grows as it fills, written through a raw
// pointer. Each put makes room for what it writes first. The buffer is neither cleared
// before use nor copied as it grows where the system can move it instead (realloc; a
// catalog's text is megabytes); the text is copied out once at the end.
class Output {
 public:
  explicit Output(std::size_t estimate) { grow_to(std::max<std::size_t>(estimate, 256)); }
  ~Output() { std::free(buffer_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for `count` more bytes; the pointer to write them at.
  char* room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - p_) < count) grow_to(2 * capacity() + count);
    return p_;
  }
  void advance(char* to) { p_ = to; }

  void put(char c) {
    char* out = room(1);
    *out = c;
    p_ = out + 1;
  }
  void put(std::string_view text) {
    char* out = room(text.size());
    std::memcpy(out, text.data(), text.size());
    p_ = out + text.size();
  }

  std::string finish() const { return std::string(buffer_, size()); }

 private:
  std::size_t size() const { return static_cast<std::size_t>(p_ - buffer_); }
  std::size_t capacity() const { return static_cast<std::size_t>(end_ - buffer_); }
  void grow_to(std::size_t capacity) {
    std::size_t used = buffer_ ? size() : 0;
    auto* grown = static_cast<char*>(std::realloc(buffer_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    buffer_ = grown;
    p_ = buffer_ + used;
    end_ = buffer_ + capacity;
  }

  char* buffer_ = nullptr;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// What the writer needs to know of a tree: a json::Value, or a json::Node of a Document.
struct ValueAccess {
  static Value::Kind kind(const Value& v) { return v.kind(); }
  static bool boolean(const Value& v) { return *v.as_bool(); }
  static std::string_view digits(const Value& v) { return v.as_integer()->digits; }
  static double number(const Value& v) { return *v.as_number(); }
  static std::string_view text(const Value& v) { return *v.as_string(); }
  static std::size_t size(const Value& v) {
    if (const Array* array = v.as_array()) return array->size();
    if (const Object* object = v.as_object()) return object->size();
    return 0;
  }
  static const Value& element(const Value& v, std::size_t i) { return (*v.as_array())[i]; }
  static std::string_view key(const Value& v, std::size_t i) { return v.as_object()->members()[i].first; }
  static const Value& member(const Value& v, std::size_t i) { return v.as_object()->members()[i].second; }
};

struct NodeAccess {
  static Value::Kind kind(const Node& n) { return n.kind(); }
  static bool boolean(const Node& n) { return n.boolean(); }
  static std::string_view digits(const Node& n) { return n.text(); }
  static double number(const Node& n) { return n.number(); }
  static std::string_view text(const Node& n) { return n.text(); }
  static std::size_t size(const Node& n) { return n.size(); }
  static Node element(const Node& n, std::size_t i) { return n.element(i); }
  static std::string_view key(const Node& n, std::size_t i) { return n.key(i); }
  static Node member(const Node& n, std::size_t i) { return n.value(i); }
};

// Writes values in the file layout (`pretty`) or on one line.
template <typename Access>
class Writer {
 public:
  Writer(Output& out, bool pretty) : out_(out), pretty_(pretty) {}

  template <typename Tree>
  void write(const Tree& value, int level) {
    switch (Access::kind(value)) {
      case Value::Kind::null: out_.put("null"); return;
      case Value::Kind::boolean: out_.put(Access::boolean(value) ? "true" : "false"); return;
      case Value::Kind::integer: out_.put(Access::digits(value)); return;
      case Value::Kind::number: {
        DoubleBuffer buffer;
        out_.put(double_text(Access::number(value), buffer));
        return;
      }
      case Value::Kind::string: write_quoted(Access::text(value)); return;
      case Value::Kind::array: write_array(value, level); return;
      case Value::Kind::object: write_object(value, level); return;
    }
  }

 private:
  template <typename Tree>
  void write_array(const Tree& array, int level) {
    write_elements(array, Access::size(array), level);
  }

 public:
  // An array given as its elements (`array[i]` for i below `count`).
  template <typename Elements>
  void write_elements(const Elements& array, std::size_t count, int level) {
    if (count == 0) {
      out_.put("[]");
      return;
    }
    out_.put('[');
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out_.put(',');
      break_line(level + 1);
      write(element(array, i), level + 1);
    }
    break_line(level);
    out_.put(']');
  }

 private:
  template <typename Tree>
  static decltype(auto) element(const Tree& array, std::size_t i) { return Access::element(array, i); }
  static const Value& element(const Array& array, std::size_t i) { return array[i]; }

  template <typename Tree>
  void write_object(const Tree& object, int level) {
    std::size_t count = Access::size(object);
    if (count == 0) {
      out_.put("{}");
      return;
    }
    out_.put('{');
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out_.put(',');
      break_line(level + 1);
      write_quoted(Access::key(object, i));
      out_.put(pretty_ ? std::string_view(": ") : std::string_view(":"));
      write(Access::member(object, i), level + 1);
    }
    break_line(level);
    out_.put('}');
  }

  void break_line(int level) {
    if (!pretty_) return;
    std::size_t indent = static_cast<std::size_t>(level) * 2;
    char* out = out_.room(indent + 2);
    out[0] = '\r';
    out[1] = '\n';
    std::memset(out + 2, ' ', indent);
    out_.advance(out + 2 + indent);
  }

  // `text` quoted, in ASCII only. A surrogate kept from a \u escape (utf8::append_code_unit)
  // is written as that escape again; other bytes that are not UTF-8 (never from a text
  // this module read) are written as U+FFFD rather than passed through.
  void write_quoted(std::string_view text) {
    // An escape is at most six bytes for each byte of text.
    char* out = out_.room(text.size() * 6 + 2);
    *out++ = '"';
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = p + text.size();
    while (p < end) {
      const unsigned char* run = p;
      p = skip_plain_output(p, end);
      std::memcpy(out, run, static_cast<std::size_t>(p - run));
      out += p - run;
      if (p == end) break;
      if (std::string_view escape = short_escape(*p); !escape.empty()) {
        std::memcpy(out, escape.data(), 2);
        out += 2;
        ++p;
      } else if (*p < 0x80) {
        out = hex_escape(out, *p++);
      } else if (std::size_t length = utf8::sequence_length(p, end); length != 0) {
        char32_t code_point = utf8::decode(p, length);
        p += length;
        if (code_point < 0x10000) {
          out = hex_escape(out, code_point);
        } else {
          code_point -= 0x10000;
          out = hex_escape(out, 0xd800 + (code_point >> 10));
          out = hex_escape(out, 0xdc00 + (code_point & 0x3ff));
        }
      } else if (utf8::surrogate_length(p, end) != 0) {
        out = hex_escape(out, utf8::decode(p, 3));
        p += 3;
      } else {
        out = hex_escape(out, 0xfffd);
        ++p;
      }
    }
    *out++ = '"';
    out_.advance(out);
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

  static char* hex_escape(char* out, char32_t unit) {
    static const char digits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'u';
    out[2] = digits[(unit >> 12) & 0xf];
    out[3] = digits[(unit >> 8) & 0xf];
    out[4] = digits[(unit >> 4) & 0xf];
    out[5] = digits[unit & 0xf];
    return out + 6;
  }

  Output& out_;
  bool pretty_;
};

std::string format(const Value& value, bool pretty) {
  Output out(4096);
  Writer<ValueAccess>(out, pretty).write(value, 0);
  return out.finish();
}

// A document's text is a close estimate of its written size.
std::string format(const Node& node, bool pretty, std::size_t estimate) {
  Output out(estimate + estimate / 8);
  Writer<NodeAccess>(out, pretty).write(node, 0);
  return out.finish();
}

// Below this many elements for each part, an array is written by one thread.
constexpr std::size_t kElementsPerPart = 2048;
constexpr unsigned kMostParts = 4;

// A large array on one line, written by up to kMostParts threads at once, each writing one
// run of its elements into a text of its own; the texts are joined in order. A game list
// of 15 000 games is megabytes of text, and the page waits for it.
std::string format_compact_in_parts(const Node& array, std::size_t estimate) {
  std::size_t count = array.size();
  std::size_t parts = std::min<std::size_t>({kMostParts, std::max(1u, std::thread::hardware_concurrency()),
                                             count / kElementsPerPart});
  if (parts < 2) return format(array, false, estimate);
  std::vector<std::string> texts(parts);
  std::vector<std::exception_ptr> failures(parts);
  auto write_part = [&](std::size_t part) {
    try {
      std::size_t first = count * part / parts, end = count * (part + 1) / parts;
      Output out((estimate + estimate / 8) / parts);
      Writer<NodeAccess> writer(out, false);
      for (std::size_t i = first; i < end; ++i) {
        if (i > 0) out.put(',');
        writer.write(array.element(i), 1);
      }
      texts[part] = out.finish();
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(write_part, part);
  } catch (const std::system_error&) {
    // Parts without a thread of their own are written here, after the first.
  }
  write_part(0);
  for (std::size_t part = helpers.size() + 1; part < parts; ++part) write_part(part);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  std::size_t size = 2;
  for (const std::string& text : texts) size += text.size();
  std::string joined;
  joined.reserve(size);
  joined += '[';
  for (const std::string& text : texts) joined += text;
  joined += ']';
  return joined;
}

}  // namespace

std::string format_indented(const Value& value) { return format(value, true); }

std::string format_compact(const Value& value) { return format(value, false); }

std::string format_compact(const Array& array) {
  Output out(4096);
  Writer<ValueAccess>(out, false).write_elements(array, array.size(), 0);
  return out.finish();
}

std::string format_indented(const Document& document) {
  return format(document.root(), true, document.text_size());
}

std::string format_compact(const Document& document) {
  Node root = document.root();
  if (root.is_array()) return format_compact_in_parts(root, document.text_size());
  return format(root, false, document.text_size());
}

}  // namespace spindrel::json
