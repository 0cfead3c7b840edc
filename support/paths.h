#pragma once

#include <string>

namespace spindrel {

// The six path values, formed once at start-up and only read afterwards, so any thread
// may read them without a lock. UTF-8 text.
struct Paths {
  std::string BASE_DIR;         // the resource folder: index.html, games.json, GenericGame.cs
  std::string APPDATA_DIR;      // the per-user data folder "Zephlor"
  std::string GAMES_JSON_SRC;   // the shipped catalog
  std::string GAMES_JSON_DEST;  // the stored game list
  std::string ACTIVE_DIR;       // active game executables
  std::string ASSETS_DIR;       // icon cache files
};

}  // namespace spindrel
