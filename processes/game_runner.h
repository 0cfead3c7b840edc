#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "json/value.h"
#include "support/paths.h"
#include "support/result.h"

namespace spindrel::catalog {
class GameList;
}  // namespace spindrel::catalog

namespace spindrel::platform {
class CSharpCompiler;
class ProcessFacility;
}  // namespace spindrel::platform

namespace spindrel::processes {

// Launches, stops and reports the listed games' active executables. Every member may be
// called from any thread while others run.
class GameRunner {
 public:
  // The step of a launch that finds the game's icon file: its path, nothing (the game
  // starts with empty text in its place), or an Error that fails the launch.
  using IconStep = std::function<Result<std::optional<std::string>>(const std::string& exe_name,
                                                                   const json::Object& game)>;

  // All but `paths` are used, not owned, and outlive the runner.
  GameRunner(const Paths& paths, platform::ProcessFacility& processes,
             platform::CSharpCompiler& compiler, const catalog::GameList& games)
      : paths_(paths), processes_(processes), compiler_(compiler), games_(games) {}

  GameRunner(const GameRunner&) = delete;
  GameRunner& operator=(const GameRunner&) = delete;

  // Builds the listed game's active executable when needed and starts it in ACTIVE_DIR
  // with the icon path `icon` gives, the game's name and its application identifier. The
  // Error's message is the launch's answer ("Game not found", "Already running", a
  // refused exe name, a build's or the start's own failure).
  Result<void> launch(const std::string& exe_name, const IconStep& icon);

  // Kills every process bearing the exe name, waits for them and deletes the game's active
  // executable. The Error's message is the answer: "Not running" when nothing was killed.
  Result<void> stop(const std::string& exe_name);

  // Stops the games of every listed record and deletes their active executables; the
  // number of processes killed. An Error only when the scan of processes fails.
  Result<std::int64_t> stop_all();

  // True when some process bears the exe name, in any letter case and wherever its file
  // lies. An Error when the scan of processes fails.
  Result<bool> runs(const std::string& exe_name);

  // Deletes the game's active executable, as a stop does, without ending any process.
  void remove_executable(const std::string& exe_name);

  // {lower-cased listed exe name: process id} for each running listed game. A scan that
  // fails ends there; what it gathered is the answer.
  json::Object status();

 private:
  // The mutex by which launches of the game `lower_exe` take turns.
  std::mutex& launch_turn(const std::string& lower_exe);

  const Paths paths_;
  platform::ProcessFacility& processes_;
  platform::CSharpCompiler& compiler_;
  const catalog::GameList& games_;

  // Launches of one game take turns, by lower-cased exe name, so two never build into one
  // file at once and the later one finds the game built or running. One mutex per game
  // ever launched; `launch_turns_lock_` guards only the map itself.
  std::mutex launch_turns_lock_;
  std::unordered_map<std::string, std::mutex> launch_turns_;
};

}  // namespace spindrel::processes
