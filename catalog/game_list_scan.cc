#include "catalog/game_list_scan.h"

#include <utility>

#include "json/compact_events.h"
#include "json/document.h"
#include "json/event_parser.h"
#include "json/writer.h"
#include "platform/fresh_memory.h"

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

// Classifies the records of a game list as they are read, by the rules of
// catalog::is_custom_record and the load's check: a record with a "color" key is custom;
// otherwise one whose "appId" is set (catalog::is_set) is a catalog record. Follows a
// reading without repeated keys (or a document's replay, which has none).
class RecordFacts {
 public:
  // The catalog records and the problem, as StoredList holds them.
  std::optional<std::size_t> catalog_records() const {
    if (!is_list_ || not_object_) return std::nullopt;
    return catalog_records_;
  }
  const std::optional<std::string>& problem() const { return problem_; }

  void null() { value(false, false); }
  void boolean(bool value) { this->value(value, false); }
  void integer(std::string_view digits) { value(digits != "0", false); }  // never "-0" nor "00"
  // NaN compares unequal to zero, so it counts as set.
  void number(double value) { this->value(value != 0.0, false); }
  void string(std::string_view text, bool) { value(!text.empty(), true); }

  void key(std::string_view text, bool) {
    if (depth_ != 2) return;
    member_ = text == "exe" ? Member::exe : text == "appId" ? Member::app_id : Member::other;
    if (text == "color") has_color_ = true;
  }

  void begin_array() { begin(false); }
  void begin_object() { begin(true); }
  void end_array() { --depth_; }
  void end_object() {
    if (--depth_ == 1) end_record();
  }

 private:
  enum class Member { other, exe, app_id };

  // A value that stands at depth_, set or not, text or not. An empty array or object is
  // not set; a value inside one makes it set.
  void value(bool set, bool text) {
    switch (depth_) {
      case 0:
        if (!is_list_) problem_ = "it holds no JSON array of games";
        return;
      case 1:
        ++games_;
        not_object_ = true;
        fault("is not a JSON object");
        return;
      case 2:
        if (member_ == Member::exe) exe_is_text_ = text;
        if (member_ == Member::app_id) app_id_set_ = set;
        return;
      case 3:
        if (member_ == Member::app_id) app_id_set_ = true;
        return;
      default: return;
    }
  }

  void begin(bool object) {
    if (depth_ == 0) is_list_ = !object;
    if (depth_ == 1 && object) {
      ++games_;
      has_color_ = app_id_set_ = exe_is_text_ = false;
    } else {
      value(false, false);
    }
    ++depth_;
  }

  void end_record() {
    if (!exe_is_text_) fault("has no text \"exe\"");
    if (!has_color_ && app_id_set_) ++catalog_records_;
  }

  // The first game at fault gives the problem.
  void fault(const char* what) {
    if (!problem_) problem_ = "game " + std::to_string(games_) + " " + what;
  }

  int depth_ = 0;
  bool is_list_ = false;
  bool not_object_ = false;
  std::size_t games_ = 0;
  std::size_t catalog_records_ = 0;
  std::optional<std::string> problem_;
  // The record being read.
  Member member_ = Member::other;
  bool has_color_ = false, app_id_set_ = false, exe_is_text_ = false;
};

StoredList stored_list(std::string compact, const RecordFacts& facts) {
  return StoredList{std::make_shared<const std::string>(std::move(compact)), facts.catalog_records(),
                    facts.problem()};
}

// A list that repeats a key is read as the reader keeps it: a document, written and
// classified from that.
Result<StoredList> stored_list_from_document(std::string_view text) {
  Result<json::Document> document = json::Document::parse(std::string(text));
  if (!document) return document.error();
  RecordFacts facts;
  json::replay(document->root(), facts);
  return stored_list(json::format_compact(*document), facts);
}

}  // namespace

Result<GameListCounts> scan_game_list(std::string_view text) {
  CountingHandler handler;
  json::event_parser::Parser<CountingHandler> parser(text, handler);
  if (Result<void> read = parser.parse_document(); !read) return read.error();
  return handler.counts();
}

Result<StoredList> scan_stored_list(std::string_view text) {
  RecordFacts facts;
  // The compact text is a little shorter than a written list: room for all of it, readied
  // at once, as the list is megabytes.
  std::string buffer;
  buffer.reserve(text.size());
  platform::prepare_fresh_memory(buffer.data(), buffer.capacity());
  json::CompactEvents compact(std::move(buffer));
  json::BothHandlers<RecordFacts, json::CompactEvents> both(facts, compact);
  json::event_parser::Parser<decltype(both)> parser(text, both);
  if (Result<void> read = parser.parse_document(); !read) return read.error();
  if (compact.repeated_key()) return stored_list_from_document(text);
  return stored_list(compact.finish(), facts);
}

}  // namespace spindrel::catalog
