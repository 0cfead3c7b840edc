#pragma once

// Where the writers put JSON text, and how they quote texts: shared by the writers of
// trees (json/writer.h) and the writer that follows a reading (json/compact_events.h).
// Internal to json/.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <string_view>

#include "json/number_format.h"
#include "json/utf8.h"
#include "json/word_scan.h"

namespace spindrel::json {

namespace text_output {

// The two puts of every output below, over its room() and advance().
template <typename Self>
class Puts {
 public:
  void put(char c) {
    char* out = self().room(1);
    *out = c;
    self().advance(out + 1);
  }
  void put(std::string_view text) {
    char* out = self().room(text.size());
    std::memcpy(out, text.data(), text.size());
    self().advance(out + text.size());
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

// Where the writers of trees put their text: one buffer that grows as it fills, written
// through a raw pointer. Each put makes room for what it writes first. The buffer is
// neither cleared before use nor copied as it grows where the system can move it instead
// (realloc; a catalog's text is megabytes); the text is copied out once at the end.
class Output : public Puts<Output> {
 public:
  explicit Output(std::size_t estimate) {
    grow_to(std::max<std::size_t>(estimate, 256));
  }
  ~Output() { std::free(buffer_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for `count` more bytes; the pointer to write them at.
  char* room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - p_) < count) make_room(count);
    return p_;
  }
  void advance(char* to) { p_ = to; }

  std::string finish() const { return std::string(buffer_, size()); }
  // What was written so far, valid until the next put.
  std::string_view written() const { return std::string_view(buffer_, size()); }

 private:
  std::size_t size() const { return static_cast<std::size_t>(p_ - buffer_); }
  std::size_t capacity() const { return static_cast<std::size_t>(end_ - buffer_); }
  void make_room(std::size_t count) { grow_to(2 * capacity() + count); }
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

// Where text of a size known beforehand goes: the memory of a string the caller made
// ready (its capacity), which finish hands out as it is, so a text of megabytes is not
// copied at the end. The string's size is the room handed out so far; it grows in steps
// of half what is written, within the capacity while that lasts, so only the step is
// cleared; past it the string moves once, to a larger capacity.
class StringOutput : public Puts<StringOutput> {
 public:
  explicit StringOutput(std::string buffer) : buffer_(std::move(buffer)) { buffer_.clear(); }
  StringOutput(const StringOutput&) = delete;
  StringOutput& operator=(const StringOutput&) = delete;

  char* room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - p_) < count) make_room(count);
    return p_;
  }
  void advance(char* to) { p_ = to; }

  // The text written; the output is spent.
  std::string finish() {
    buffer_.resize(size());
    p_ = end_ = nullptr;
    return std::move(buffer_);
  }
  // What was written so far, valid until the next put.
  std::string_view written() const { return std::string_view(buffer_.data(), size()); }
  std::size_t size() const { return p_ == nullptr ? 0 : static_cast<std::size_t>(p_ - buffer_.data()); }

 private:
  void make_room(std::size_t count) {
    std::size_t used = size();
    std::size_t step = std::max(count, used / 2 + 4096);
    std::size_t wanted = used + count <= buffer_.capacity() ? std::min(used + step, buffer_.capacity()) : used + step;
    buffer_.resize(wanted);
    p_ = buffer_.data() + used;
    end_ = buffer_.data() + buffer_.size();
  }

  std::string buffer_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

inline std::string_view short_escape(unsigned char c) {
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

inline char* hex_escape(char* out, char32_t unit) {
  static const char digits[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'u';
  out[2] = digits[(unit >> 12) & 0xf];
  out[3] = digits[(unit >> 8) & 0xf];
  out[4] = digits[(unit >> 4) & 0xf];
  out[5] = digits[unit & 0xf];
  return out + 6;
}

// `text` quoted, in ASCII only. A surrogate kept from a \u escape (utf8::append_code_unit)
// is written as that escape again; other bytes that are not UTF-8 (never from a text
// this module read) are written as U+FFFD rather than passed through.
template <typename Out>
void put_quoted(Out& output, std::string_view text) {
  // An escape is at most six bytes for each byte of text.
  char* out = output.room(text.size() * 6 + 2);
  *out++ = '"';
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  while (p < end) {
    const unsigned char* run = p;
    p = reinterpret_cast<const unsigned char*>(
        word_scan::skip_plain(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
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
  output.advance(out);
}

// `text`, which holds plain bytes only (word_scan::kPlain), quoted: as put_quoted would,
// without looking at its bytes again.
template <typename Out>
void put_plain_quoted(Out& output, std::string_view text) {
  char* out = output.room(text.size() + 2);
  *out++ = '"';
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  output.advance(out);
}

// A double as format_double writes it.
template <typename Out>
void put_double(Out& output, double value) {
  DoubleBuffer buffer;
  output.put(double_text(value, buffer));
}

}  // namespace text_output
}  // namespace spindrel::json
