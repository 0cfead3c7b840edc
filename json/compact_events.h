#pragma once

// A handler for event_parser::Parser that writes the compact layout of what it reads as
// it reads it, and a handler that hands each event to two others. Internal to json/ and
// the scans built on it.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/text_output.h"

namespace spindrel::json {

// Writes what the parser reads in the layout of format_compact: the same bytes as
// format_compact gives for the value parse reads, unless an object repeats a key. The
// reader keeps such a key at its first place with its last value, which a writer that
// follows the text cannot do; repeated_key() tells, and the text is then not to be used.
class CompactEvents {
 public:
  // Writes into `buffer`'s memory (see text_output::StringOutput): reserved for about the
  // size of the text read, a close bound of what is written.
  explicit CompactEvents(std::string buffer) : out_(std::move(buffer)) {}

  void null() { put_value("null"); }
  void boolean(bool value) { put_value(value ? "true" : "false"); }
  void integer(std::string_view digits) { put_value(digits); }
  void number(double value) {
    separate();
    text_output::put_double(out_, value);
  }
  void string(std::string_view text, bool stable) {
    separate();
    put_text(text, stable);
  }

  void begin_array() { open('['); }
  void begin_object() {
    open('{');
    objects_.push_back(keys_.size());
  }
  void end_array() { close(']'); }
  void end_object() {
    keys_.resize(objects_.back());
    objects_.pop_back();
    close('}');
  }

  void key(std::string_view text, bool stable) {
    separate();
    std::size_t start = out_.size();
    put_text(text, stable);
    note_key(start, out_.size() - start);
    out_.put(':');
    comma_ = false;
  }

  bool repeated_key() const { return repeated_key_; }
  // The text written, once the parse has ended.
  std::string finish() { return out_.finish(); }

 private:
  // A comma before every value and key but the first of its array or object.
  void separate() {
    if (comma_) out_.put(',');
    comma_ = true;
  }
  // A text the parser found plain in the source (`stable`) is written as it stands there.
  void put_text(std::string_view text, bool stable) {
    if (stable) {
      text_output::put_plain_quoted(out_, text);
    } else {
      text_output::put_quoted(out_, text);
    }
  }
  void put_value(std::string_view text) {
    separate();
    out_.put(text);
  }
  void open(char bracket) {
    separate();
    out_.put(bracket);
    comma_ = false;
  }
  void close(char bracket) {
    out_.put(bracket);
    comma_ = true;
  }

  // Two keys are the same text exactly when they are written the same, so each key is
  // compared, as written, with those of its object before it. Records have a handful.
  void note_key(std::size_t start, std::size_t size) {
    std::string_view written = out_.written();
    std::string_view key = written.substr(start, size);
    for (std::size_t i = objects_.back(); i < keys_.size(); ++i) {
      if (keys_[i].second == size && written.substr(keys_[i].first, size) == key) repeated_key_ = true;
    }
    keys_.emplace_back(start, size);
  }

  text_output::StringOutput out_;
  bool comma_ = false;
  bool repeated_key_ = false;
  // Where each key of the open objects stands in the text (start, size), and where each
  // open object's keys begin in that list.
  std::vector<std::pair<std::size_t, std::size_t>> keys_;
  std::vector<std::size_t> objects_;
};

// Hands every event to `first`, then to `second`.
template <typename First, typename Second>
class BothHandlers {
 public:
  BothHandlers(First& first, Second& second) : first_(first), second_(second) {}

  void null() { first_.null(), second_.null(); }
  void boolean(bool value) { first_.boolean(value), second_.boolean(value); }
  void integer(std::string_view digits) { first_.integer(digits), second_.integer(digits); }
  void number(double value) { first_.number(value), second_.number(value); }
  void string(std::string_view text, bool stable) { first_.string(text, stable), second_.string(text, stable); }
  void key(std::string_view text, bool stable) { first_.key(text, stable), second_.key(text, stable); }
  void begin_array() { first_.begin_array(), second_.begin_array(); }
  void begin_object() { first_.begin_object(), second_.begin_object(); }
  void end_array() { first_.end_array(), second_.end_array(); }
  void end_object() { first_.end_object(), second_.end_object(); }

 private:
  First& first_;
  Second& second_;
};

}  // namespace spindrel::json
