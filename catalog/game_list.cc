#include "catalog/game_list.h"

#include <algorithm>
#include <utility>

#include "catalog/game_list_format.h"
#include "catalog/game_record.h"
#include "catalog/merge.h"
#include "platform/files.h"
#include "support/lowercase.h"

namespace spindrel::catalog {

namespace {

using ExeIndex = std::unordered_map<std::string, std::size_t>;

// Each lower-cased text exe name of `games` to the position of the last record with it.
ExeIndex index_of(const json::Array& games) {
  ExeIndex index;
  index.reserve(games.size());
  for (std::size_t position = 0; position < games.size(); ++position) {
    const json::Object* record = games[position].as_object();
    if (const json::String* exe = record ? RecordView(*record).exe() : nullptr) {
      index.insert_or_assign(lowercase(*exe), position);
    }
  }
  return index;
}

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
  for (const json::Value& game : *games) {
    const json::Object* record = game.as_object();
    if (record == nullptr) return Error{"A game in " + path + " is not a JSON object"};
    if (RecordView(*record).exe() == nullptr) return Error{"A game in " + path + " has no text \"exe\""};
  }
  ExeIndex index = index_of(*games);
  return LoadedList{std::move(*games), std::move(index)};
}

bool is_custom_with_exe(const json::Value& game, const std::string& lower_exe) {
  const json::Object* record = game.as_object();
  const json::String* exe = record ? RecordView(*record).exe() : nullptr;
  return exe != nullptr && record->contains("color") && lowercase(*exe) == lower_exe;
}

// "Name" (exe) for a message, or the exe name alone for a record without a text name.
std::string shown_game(const json::Object& record, const std::string& exe) {
  std::string name = RecordView(record).name();
  return name.empty() ? exe : "\"" + name + "\" (" + exe + ")";
}

// The Error for an exe name that names no custom record of `games`: no game has it, or
// only shipped ones.
Error no_custom_record(const json::Array& games, const ExeIndex& index, const std::string& exe,
                       std::string_view action) {
  auto found = index.find(lowercase(exe));
  if (found == index.end()) {
    return Error{"Cannot " + std::string(action) + " the game " + exe +
                 ": no listed game has that exe name"};
  }
  std::string game = shown_game(*games[found->second].as_object(), exe);
  if (action == "remove") {
    return Error{"Cannot remove " + game + ": it ships with the launcher and would come back "
                 "at the next catalog merge. Hide it instead."};
  }
  return Error{"Cannot " + std::string(action) + " " + game +
               ": it ships with the launcher; only games you added can be changed"};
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

Result<void> GameList::add(json::Object record, std::string_view) {
  return change_and_store([&](json::Array& list) -> Result<void> {
    list.push_back(std::move(record));
    return {};
  });
}

Result<json::Object> GameList::edit_custom(const std::string& exe, const json::Value& name,
                                           const json::Value& new_exe, const json::Value& color) {
  const std::string lower_exe = lowercase(exe);
  json::Object edited;
  Result<void> stored = change_and_store([&](json::Array& list) -> Result<void> {
    auto last = std::find_if(list.rbegin(), list.rend(),
                             [&](const json::Value& game) { return is_custom_with_exe(game, lower_exe); });
    if (last == list.rend()) return no_custom_record(list, _exe_map, exe, "edit");
    json::Object& record = *last->as_object();
    record.set("name", name);
    record.set("exe", new_exe);
    record.set("color", color);
    edited = record;
    return {};
  });
  if (!stored) return stored.error();
  return edited;
}

Result<std::vector<std::string>> GameList::remove_custom(const std::string& exe) {
  const std::string lower_exe = lowercase(exe);
  std::vector<std::string> removed;
  Result<void> stored = change_and_store([&](json::Array& list) -> Result<void> {
    auto kept = std::stable_partition(list.begin(), list.end(), [&](const json::Value& game) {
      return !is_custom_with_exe(game, lower_exe);
    });
    if (kept == list.end()) return no_custom_record(list, _exe_map, exe, "remove");
    for (auto game = kept; game != list.end(); ++game) {
      removed.push_back(RecordView(*game->as_object()).exe()->str());
    }
    list.erase(kept, list.end());
    return {};
  });
  if (!stored) return stored.error();
  return removed;
}

Result<void> GameList::change_and_store(const std::function<Result<void>(json::Array& games)>& edit) {
  std::lock_guard<std::mutex> guard(lock_);
  if (Result<void> edited = edit(games); !edited) return edited;
  _exe_map = index_of(games);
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
