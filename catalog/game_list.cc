#include "catalog/game_list.h"

#include <utility>

#include "catalog/game_list_format.h"
#include "catalog/game_record.h"
#include "catalog/merge.h"
#include "json/writer.h"
#include "platform/files.h"
#include "support/lowercase.h"

namespace spindrel::catalog {

namespace {

using ExeIndex = std::unordered_map<std::string, std::size_t>;

// Checks the list read from the stored game list file at `path` before anything is
// taken from it, since the rest of the system relies on every record having a text "exe".
Result<void> check_game_list(const json::Node& games, const std::string& path) {
  if (!games.is_array()) return Error{path + " does not hold a JSON array of games"};
  for (std::size_t position = 0; position < games.size(); ++position) {
    json::Node record = games.element(position);
    if (!record.is_object()) return Error{"A game in " + path + " is not a JSON object"};
    std::size_t exe = record.find("exe");
    if (exe == record.size() || !record.value(exe).is_string()) {
      return Error{"A game in " + path + " has no text \"exe\""};
    }
  }
  return {};
}

// The text "exe" of a record of a list that was indexed (so it has one).
std::string_view exe_of(const json::Node& record) { return record.value(record.find("exe")).text(); }

}  // namespace

void GameList::reload_locked() {
  update_or_merge_games_json(paths_);
  if (!platform::entry_exists(paths_.GAMES_JSON_DEST)) return;
  // An unusable stored list keeps the list and index as they were.
  Result<std::shared_ptr<const json::Document>> read = read_game_list_document(paths_.GAMES_JSON_DEST);
  if (!read) return;
  // The version the list already stands for: nothing to replace.
  if (*read == document_) return;
  if (!check_game_list((*read)->root(), paths_.GAMES_JSON_DEST)) return;
  document_ = std::move(*read);
  games = json::Array();
  _exe_map.clear();
  index_ready_ = false;
  answer_.reset();
}

const ExeIndex& GameList::index_locked() const {
  if (index_ready_) return _exe_map;
  // Each lower-cased exe name to the last record that has it.
  json::Node list = document_->root();
  _exe_map.reserve(list.size());
  for (std::size_t position = 0; position < list.size(); ++position) {
    _exe_map.insert_or_assign(lowercase(exe_of(list.element(position))), position);
  }
  index_ready_ = true;
  return _exe_map;
}

json::Array& GameList::games_locked() {
  if (document_) {
    json::Value values = document_->root().to_value();
    games = std::move(*values.as_array());
    document_.reset();
  }
  return games;
}

json::Array GameList::reload() {
  std::lock_guard<std::mutex> guard(lock_);
  reload_locked();
  if (document_) return std::move(*document_->root().to_value().as_array());
  return games;
}

void GameList::refresh() {
  std::lock_guard<std::mutex> guard(lock_);
  reload_locked();
}

std::shared_ptr<const std::string> GameList::reload_as_json() {
  std::lock_guard<std::mutex> guard(lock_);
  reload_locked();
  if (!answer_) {
    answer_ = std::make_shared<const std::string>(document_ ? json::format_compact(*document_)
                                                            : json::format_compact(games));
  }
  return answer_;
}

void GameList::reload_into(const json::TextSink& sink) {
  std::lock_guard<std::mutex> guard(lock_);
  reload_locked();
  if (answer_) return sink(*answer_);
  if (document_) return json::write_compact(*document_, sink);
  sink(json::format_compact(games));
}

Result<void> GameList::add(json::Object record, std::string_view exe) {
  std::lock_guard<std::mutex> guard(lock_);
  index_locked();
  json::Array& list = games_locked();
  list.push_back(std::move(record));
  _exe_map.insert_or_assign(lowercase(exe), list.size() - 1);
  answer_.reset();
  return write_game_list_file(paths_.GAMES_JSON_DEST, list);
}

std::optional<json::Object> GameList::find(const std::string& lower_exe) const {
  std::lock_guard<std::mutex> guard(lock_);
  const ExeIndex& index = index_locked();
  auto found = index.find(lower_exe);
  if (found == index.end()) return std::nullopt;
  if (document_) return std::move(*document_->root().element(found->second).to_value().as_object());
  return *games[found->second].as_object();
}

bool GameList::lists(const std::string& lower_exe) const {
  std::lock_guard<std::mutex> guard(lock_);
  return index_locked().contains(lower_exe);
}

std::vector<std::string> GameList::exe_names() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> names;
  if (document_) {
    json::Node list = document_->root();
    names.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) names.emplace_back(exe_of(list.element(i)));
    return names;
  }
  names.reserve(games.size());
  for (const json::Value& game : games) {
    const json::Object* record = game.as_object();
    if (const json::String* exe = record ? RecordView(*record).exe() : nullptr) {
      names.push_back(exe->str());
    }
  }
  return names;
}

json::Array GameList::games_now() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (document_) return std::move(*document_->root().to_value().as_array());
  return games;
}

std::unordered_map<std::string, std::size_t> GameList::exe_index_now() const {
  std::lock_guard<std::mutex> guard(lock_);
  return index_locked();
}

}  // namespace spindrel::catalog
