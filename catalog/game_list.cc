#include "catalog/game_list.h"

#include <utility>

#include "catalog/game_list_format.h"
#include "catalog/game_record.h"
#include "catalog/merge.h"
#include "platform/files.h"
#include "support/lowercase.h"

namespace spindrel::catalog {

namespace {

using ExeIndex = std::unordered_map<std::string, std::size_t>;

// A stored game list that can stand in for the one in memory, with its exe index.
struct LoadedList {
  json::Array games;
  ExeIndex index;
};

// The list in the stored game list file at `path`, and its index: each lower-cased exe
// name to the last record that has it. The whole file is checked before anything is
// taken from it, since the rest of the system relies on every record having a text "exe".
Result<LoadedList> load_game_list(const std::string& path) {
  Result<json::Value> value = read_game_list_file(path);
  if (!value) return value.error();
  json::Array* games = value->as_array();
  if (games == nullptr) return Error{path + " does not hold a JSON array of games"};
  LoadedList loaded;
  loaded.index.reserve(games->size());
  for (std::size_t position = 0; position < games->size(); ++position) {
    const json::Object* record = (*games)[position].as_object();
    if (record == nullptr) return Error{"A game in " + path + " is not a JSON object"};
    const json::String* exe = RecordView(*record).exe();
    if (exe == nullptr) return Error{"A game in " + path + " has no text \"exe\""};
    loaded.index.insert_or_assign(lowercase(*exe), position);
  }
  loaded.games = std::move(*games);
  return loaded;
}

}  // namespace

json::Array GameList::reload() {
  std::lock_guard<std::mutex> guard(lock_);
  update_or_merge_games_json(paths_);
  if (platform::entry_exists(paths_.GAMES_JSON_DEST)) {
    if (Result<LoadedList> loaded = load_game_list(paths_.GAMES_JSON_DEST)) {
      games = std::move(loaded->games);
      _exe_map = std::move(loaded->index);
    }
  }
  return games;
}

Result<void> GameList::add(json::Object record, std::string_view exe) {
  std::lock_guard<std::mutex> guard(lock_);
  games.push_back(std::move(record));
  _exe_map.insert_or_assign(lowercase(exe), games.size() - 1);
  return write_game_list_file(paths_.GAMES_JSON_DEST, games);
}

std::optional<json::Object> GameList::find(const std::string& lower_exe) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = _exe_map.find(lower_exe);
  if (found == _exe_map.end()) return std::nullopt;
  return *games[found->second].as_object();
}

bool GameList::lists(const std::string& lower_exe) const {
  std::lock_guard<std::mutex> guard(lock_);
  return _exe_map.contains(lower_exe);
}

std::vector<std::string> GameList::exe_names() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> names;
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
  return games;
}

std::unordered_map<std::string, std::size_t> GameList::exe_index_now() const {
  std::lock_guard<std::mutex> guard(lock_);
  return _exe_map;
}

}  // namespace spindrel::catalog
