#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "json/value.h"
#include "support/paths.h"
#include "support/result.h"

namespace spindrel {

namespace platform {
class ProcessFacility;
class HttpClient;
class CSharpCompiler;
}  // namespace platform

// Host names of the two image services, read once at start-up.
struct IconHosts {
  std::string steam_host = "shared.akamai.steamstatic.com";
  std::string bing_host = "tse.mm.bing.net";
};

// The platform services the launcher API object works through; start-up passes the real
// ones, tests may pass a fake where a fault must be forced. All outlive the object.
struct Services {
  platform::ProcessFacility& processes;
  platform::HttpClient& http;
  platform::CSharpCompiler& compiler;
  IconHosts icon_hosts;
};

// The launcher API object: one per run. It owns the in-memory game list and its exe
// index, and offers the six page operations. Every page operation may be called from any
// thread while others run; one lock keeps the list, the index and the stored game list
// whole (held across get_games and add_custom_game, and by readers only while reading).
class RodivedAvodidodIVE {
 public:
  // Starts with an empty list and index, then runs get_games once.
  RodivedAvodidodIVE(const Paths& paths, Services services);

  RodivedAvodidodIVE(const RodivedAvodidodIVE&) = delete;
  RodivedAvodidodIVE& operator=(const RodivedAvodidodIVE&) = delete;

  // Merges the shipped catalog, reloads the stored game list and returns it. A stored
  // list that exists but is unusable leaves the list and index as they were.
  json::Value get_games();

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

 private:
  friend class RodivedAvodidodIVETest;

  // The icon address for a game record, or nothing; an Error for an "icon" from which no
  // request can be made (not text). Throws std::runtime_error when "name" is set but is
  // not text. Defined in icons/icon_cache.cc.
  Result<std::optional<std::string>> _get_icon_url(const json::Object& game);
  // The path of the game's usable icon cache file in ASSETS_DIR, fetched when missing, or
  // nothing (no address, a failed download, an exe name leading outside ASSETS_DIR).
  // Throws std::runtime_error, with the message a launch reports, when the cache file
  // cannot be examined or the address choice fails (a "name" that is not text).
  std::optional<std::string> _cache_icon(const std::string& exe_name, const json::Object& game);

  // The record the exe index holds for `lower_exe`, copied under the lock, or nothing.
  std::optional<json::Object> find_game(const std::string& lower_exe);

  const Paths paths_;
  Services services_;

  std::mutex lock_;
  json::Array games;
  // Lower-cased exe name to the position in `games` of the last record with that name.
  std::unordered_map<std::string, std::size_t> _exe_map;

  // Launches of one game take turns, by lower-cased exe name, so two never build into one
  // file at once and the later one finds the game built or running. One mutex per game
  // ever launched; `launch_turns_lock_` guards only the map itself.
  std::mutex launch_turns_lock_;
  std::unordered_map<std::string, std::mutex> launch_turns_;
};

}  // namespace spindrel
