#pragma once

#include <memory>
#include <optional>
#include <string>

#include "catalog/game_list.h"
#include "icons/icon_address.h"
#include "icons/icon_cache.h"
#include "json/value.h"
#include "json/writer.h"
#include "processes/game_runner.h"
#include "support/paths.h"
#include "support/result.h"

namespace spindrel {

namespace platform {
class ProcessFacility;
class HttpClient;
class CSharpCompiler;
}  // namespace platform

// The platform services the launcher API object works through; start-up passes the real
// ones, tests may pass a fake where a fault must be forced. All outlive the object.
struct Services {
  platform::ProcessFacility& processes;
  platform::HttpClient& http;
  platform::CSharpCompiler& compiler;
  IconHosts icon_hosts;
};

// The launcher API object: one per run, offering the six page operations. It checks the
// page's JSON arguments and answers with result records; the work is done by the game
// list, the game runner and the icon cache it holds. Every page operation may be called
// from any thread while others run.
class RodivedAvodidodIVE {
 public:
  // Starts with an empty list and index, then runs get_games once.
  RodivedAvodidodIVE(const Paths& paths, Services services);

  RodivedAvodidodIVE(const RodivedAvodidodIVE&) = delete;
  RodivedAvodidodIVE& operator=(const RodivedAvodidodIVE&) = delete;

  // Merges the shipped catalog, reloads the stored game list and returns it. A stored
  // list that exists but is unusable leaves the list and index as they were.
  json::Value get_games();

  // get_games, answered as the list's compact JSON text (json::format_compact): what the
  // page bridge and the command line send. The text is written once for each version of
  // the list, without the list being made into values; the same steps as get_games.
  std::shared_ptr<const std::string> get_games_json();

  // get_games, its answer (the text get_games_json gives) handed to `sink` in pieces as it
  // is written, for a caller that only passes it on (catalog::GameList::reload_into).
  void write_games_json(const json::TextSink& sink);

  // Appends a custom record {"name","exe","color","steamId":null,"icon":null} and writes
  // the whole list. {"success":true,"game":record} or {"success":false,"message":...}.
  json::Value add_custom_game(const json::Value& name, const json::Value& exe_name,
                              const json::Value& color);

  // Builds the game's active executable when needed and starts it.
  // {"success":true,"exe":exe_name} or {"success":false,"message":...}.
  json::Value launch_game(const json::Value& exe_name);

  // Kills every process bearing the exe name and deletes its active executable.
  // {"success":true,"exe":exe_name} or {"success":false,"message":...}.
  json::Value stop_game(const json::Value& exe_name);

  // Stops the games of every record. {"success":true,"stopped":number of kills}.
  json::Value stop_all();

  // {lower-cased listed exe name: process id} for each running listed game.
  json::Value get_status();

  // The object's own operations, never offered to the page (the page bridge offers only
  // the six above).

  // The icon address for a game record, or nothing; an Error for an "icon" from which no
  // request can be made (not text) and for a "name" that is set but is not text.
  Result<std::optional<std::string>> _get_icon_url(const json::Object& game);
  // The path of the game's usable icon cache file in ASSETS_DIR, fetched when missing, or
  // nothing (no address, a failed download, an exe name leading outside ASSETS_DIR). An
  // Error, with the message a launch reports, when the cache file cannot be examined or
  // no address can be chosen (a "name" that is not text).
  Result<std::optional<std::string>> _cache_icon(const std::string& exe_name, const json::Object& game);

  // The in-memory game list (`games`) and its exe index (`_exe_map`).
  const catalog::GameList& game_list() const { return game_list_; }

 private:
  catalog::GameList game_list_;
  icons::IconCache icon_cache_;
  processes::GameRunner runner_;
};

}  // namespace spindrel
