#include "catalog/game_list_scan.h"

#include "json/event_parser.h"

namespace spindrel::catalog {

namespace {

// Counts the values that stand directly in the top-level value.
class CountingHandler {
 public:
  const GameListCounts& counts() const { return counts_; }

  void null() { value(); }
  void boolean(bool) { value(); }
  void integer(std::string_view) { value(); }
  void number(double) { value(); }
  void string(std::string_view, bool) { value(); }
  void key(std::string_view, bool) {}

  void begin_array() { begin(false); }
  void begin_object() { begin(true); }
  void end_array() { --depth_; }
  void end_object() { --depth_; }

 private:
  void value() {
    if (depth_ == 1 && counts_.is_list) ++counts_.games;
  }
  void begin(bool object) {
    if (depth_ == 0) counts_.is_list = !object;
    value();
    ++depth_;
  }

  GameListCounts counts_;
  int depth_ = 0;
};

}  // namespace

Result<GameListCounts> scan_game_list(std::string_view text) {
  CountingHandler handler;
  json::event_parser::Parser<CountingHandler> parser(text, handler);
  if (Result<void> read = parser.parse_document(); !read) return read.error();
  return handler.counts();
}

}  // namespace spindrel::catalog
