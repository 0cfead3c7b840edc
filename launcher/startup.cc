#include "launcher/startup.h"

#include <filesystem>
#include <system_error>

#include "catalog/merge.h"
#include "platform/environment.h"
#include "support/fs_path.h"

namespace spindrel {

namespace fs = std::filesystem;

std::string get_base_dir() {
  std::string exe_folder = platform::parent_folder(platform::own_executable_path());
  fs::path folder = fs_path(exe_folder);
  if (folder.filename() == "bin") {
    std::error_code error;
    fs::path installed = folder.parent_path() / "share" / "spindrel";
    if (fs::is_directory(installed, error)) return utf8_path(installed);
  }
  return exe_folder;
}

Paths form_paths(const std::string& base_dir, const std::optional<std::string>& appdata,
                 const std::string& home) {
  using platform::join_path;
  Paths paths;
  paths.BASE_DIR = base_dir;
  paths.APPDATA_DIR = join_path(appdata ? *appdata : home, "Zephlor");
  paths.GAMES_JSON_SRC = join_path(paths.BASE_DIR, "games.json");
  paths.GAMES_JSON_DEST = join_path(paths.APPDATA_DIR, "games.json");
  paths.ACTIVE_DIR = join_path(paths.APPDATA_DIR, "active_games");
  paths.ASSETS_DIR = join_path(paths.APPDATA_DIR, "assets");
  return paths;
}

namespace {

// An entry that cannot be examined counts as missing, so its creation is tried and the
// creation's own error is the one reported.
Result<void> create_folder(const std::string& folder) {
  if (entry_exists(folder)) return {};
  std::error_code error;
  fs::create_directories(fs_path(folder), error);
  if (error) return Error{"Cannot create folder " + folder + ": " + error.message()};
  return {};
}

}  // namespace

Result<void> create_data_folders(const Paths& paths) {
  for (const std::string* folder : {&paths.APPDATA_DIR, &paths.ACTIVE_DIR, &paths.ASSETS_DIR}) {
    if (auto made = create_folder(*folder); !made) return made;
  }
  return {};
}

Result<Paths> start_up() {
  Paths paths = form_paths(get_base_dir(), platform::environment_variable("APPDATA"),
                           platform::home_folder());
  if (auto made = create_data_folders(paths); !made) return made.error();
  catalog::update_or_merge_games_json(paths);
  return paths;
}

}  // namespace spindrel
