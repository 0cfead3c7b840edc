#include "catalog/launcher_api.h"

#include <utility>

#include "catalog/game_list_format.h"
#include "catalog/merge.h"
#include "catalog/result_record.h"
#include "json/writer.h"
#include "support/fs_path.h"
#include "support/lowercase.h"

namespace spindrel {

namespace {

using catalog::failure_record;
using catalog::success_record;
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
  Result<json::Value> value = catalog::read_game_list_file(path);
  if (!value) return value.error();
  json::Array* games = value->as_array();
  if (games == nullptr) return Error{path + " does not hold a JSON array of games"};
  LoadedList loaded;
  loaded.index.reserve(games->size());
  for (std::size_t position = 0; position < games->size(); ++position) {
    const json::Object* record = (*games)[position].as_object();
    if (record == nullptr) return Error{"A game in " + path + " is not a JSON object"};
    const json::Value* exe = record->find("exe");
    if (exe == nullptr || !exe->is_string()) {
      return Error{"A game in " + path + " has no text \"exe\""};
    }
    loaded.index.insert_or_assign(lowercase(*exe->as_string()), position);
  }
  loaded.games = std::move(*games);
  return loaded;
}

}  // namespace

RodivedAvodidodIVE::RodivedAvodidodIVE(const Paths& paths, Services services)
    : paths_(paths), services_(services) {
  get_games();
}

std::optional<json::Object> RodivedAvodidodIVE::find_game(const std::string& lower_exe) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = _exe_map.find(lower_exe);
  if (found == _exe_map.end()) return std::nullopt;
  return *games[found->second].as_object();
}

json::Value RodivedAvodidodIVE::get_games() {
  std::lock_guard<std::mutex> guard(lock_);
  catalog::update_or_merge_games_json(paths_);
  if (entry_exists(paths_.GAMES_JSON_DEST)) {
    // An unusable stored list (unreadable, not JSON, not a list of records with text exe
    // names) keeps the list and index as they were; only add_custom_game replaces it.
    if (Result<LoadedList> loaded = load_game_list(paths_.GAMES_JSON_DEST)) {
      games = std::move(loaded->games);
      _exe_map = std::move(loaded->index);
    }
  }
  return games;
}

json::Value RodivedAvodidodIVE::add_custom_game(const json::Value& name,
                                                const json::Value& exe_name,
                                                const json::Value& color) {
  // Every record must have a text exe name: the index and stop_all go by it.
  const json::String* exe = exe_name.as_string();
  if (exe == nullptr) {
    return failure_record("Cannot add the game " + json::format_compact(name) +
                          ": its exe name " + json::format_compact(exe_name) + " is not text");
  }
  json::Object new_game;
  new_game.append("name", name);
  new_game.append("exe", exe_name);
  new_game.append("color", color);
  new_game.append("steamId", nullptr);
  new_game.append("icon", nullptr);

  std::lock_guard<std::mutex> guard(lock_);
  games.push_back(new_game);
  _exe_map.insert_or_assign(lowercase(*exe), games.size() - 1);
  // The record stays listed in memory even when the write fails; the next get_games
  // that finds the stored list replaces the list with the file's content.
  Result<void> written = catalog::write_game_list_file(paths_.GAMES_JSON_DEST, games);
  if (!written) return failure_record(written.message());
  return success_record("game", std::move(new_game));
}

}  // namespace spindrel
