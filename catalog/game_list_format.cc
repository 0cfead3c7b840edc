#include "catalog/game_list_format.h"

#include "json/reader.h"
#include "json/writer.h"
#include "platform/files.h"

namespace spindrel::catalog {

Result<json::Value> read_game_list_file(const std::string& path) {
  Result<std::string> text = platform::read_whole_file(path);
  if (!text) return text.error();
  Result<json::Value> value = json::parse(*text);
  if (!value) return Error{"Cannot parse " + path + ": " + value.message()};
  return value;
}

Result<platform::FileLock> lock_stored_list(const Paths& paths) {
  return platform::FileLock::acquire(platform::join_path(paths.APPDATA_DIR, "games.json.lock"));
}

Result<void> write_game_list_file(const std::string& path, const json::Value& value) {
  return platform::replace_file_contents(path, json::format_indented(value));
}

}  // namespace spindrel::catalog
