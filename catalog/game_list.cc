#include "catalog/game_list.h"

#include <utility>

#include "catalog/game_list_format.h"
#include "catalog/game_record.h"
#include "catalog/merge.h"
#include "json/reader.h"
#include "json/writer.h"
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
// The error says what is wrong ("line 3, column 7: ...", "game 2 has no text \"exe\"").
Result<LoadedList> load_game_list(const std::string& path) {
  Result<std::string> text = platform::read_whole_file(path);
  if (!text) return text.error();
  Result<json::Value> value = json::parse(*text);
  if (!value) return value.error();
  json::Array* games = value->as_array();
  if (games == nullptr) return Error{"it holds no JSON array of games"};
  LoadedList loaded;
  loaded.index.reserve(games->size());
  for (std::size_t position = 0; position < games->size(); ++position) {
    const std::string game = "game " + std::to_string(position + 1);
    const json::Object* record = (*games)[position].as_object();
    if (record == nullptr) return Error{game + " is not a JSON object"};
    const json::String* exe = RecordView(*record).exe();
    if (exe == nullptr) return Error{game + " has no text \"exe\""};
    loaded.index.insert_or_assign(lowercase(*exe), position);
  }
  loaded.games = std::move(*games);
  return loaded;
}

// The stamp of the file at `path`, or nothing when it cannot be taken.
std::optional<platform::FileStamp> stamp_of(const std::string& path) {
  Result<platform::FileStamp> stamp = platform::file_stamp(path);
  if (!stamp) return std::nullopt;
  return *stamp;
}

// How a message names the game of `record`: by its "name" as JSON.
std::string game_label(const json::Object& record) {
  const json::Value* name = record.find("name");
  return json::format_compact(name ? *name : json::Value());
}

}  // namespace

json::Array GameList::reload() {
  std::lock_guard<std::mutex> guard(lock_);
  update_or_merge_games_json(paths_);
  if (platform::entry_exists(paths_.GAMES_JSON_DEST)) {
    take_stored_list();
  } else {
    stored_stamp_.reset();
    stored_problem_.reset();
  }
  return games;
}

void GameList::take_stored_list() {
  // The stamp is taken before the read: a write that lands in between makes the stamp
  // differ from the file, so the next add reads again rather than miss that write.
  stored_stamp_ = stamp_of(paths_.GAMES_JSON_DEST);
  Result<LoadedList> loaded = load_game_list(paths_.GAMES_JSON_DEST);
  if (!loaded) {
    stored_problem_ = loaded.message();
    return;
  }
  stored_problem_.reset();
  games = std::move(loaded->games);
  _exe_map = std::move(loaded->index);
}

Result<void> GameList::catch_up_with_stored_list() {
  std::optional<platform::FileStamp> stamp = stamp_of(paths_.GAMES_JSON_DEST);
  // No stored list: the add writes the list in memory, which creates it anew.
  if (!stamp && !platform::entry_exists(paths_.GAMES_JSON_DEST)) {
    stored_stamp_.reset();
    stored_problem_.reset();
    return {};
  }
  if (!stamp || stamp != stored_stamp_) take_stored_list();
  if (stored_problem_) return Error{*stored_problem_};
  return {};
}

Result<void> GameList::add(json::Object record, std::string_view exe) {
  std::lock_guard<std::mutex> guard(lock_);
  Result<platform::FileLock> turn = lock_stored_list(paths_);
  if (!turn) return Error{"Cannot add the game " + game_label(record) + ": " + turn.message()};
  // Another launcher may have written the stored list since this one read it; its games
  // are taken in first, and a list that cannot be read is never written over.
  if (Result<void> current = catch_up_with_stored_list(); !current) {
    return Error{"Cannot add the game " + game_label(record) + ": " +
                 unusable_list_text(paths_.GAMES_JSON_DEST, current.message())};
  }
  games.push_back(std::move(record));
  _exe_map.insert_or_assign(lowercase(exe), games.size() - 1);
  Result<void> written = write_game_list_file(paths_.GAMES_JSON_DEST, games);
  // What this process wrote is what it holds; nothing else can have written meanwhile.
  if (written) {
    stored_stamp_ = stamp_of(paths_.GAMES_JSON_DEST);
    stored_problem_.reset();
  }
  return written;
}

std::optional<std::string> GameList::stored_list_problem() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stored_problem_;
}

std::string unusable_list_text(const std::string& path, const std::string& problem) {
  return "the stored game list " + path + " cannot be read (" + problem + "). It was left as it is.";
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
