#include "processes/game_runner.h"

#include "catalog/game_list.h"
#include "platform/process_facility.h"
#include "processes/game_processes.h"
#include "support/lowercase.h"

namespace spindrel::processes {

std::mutex& GameRunner::launch_turn(const std::string& lower_exe) {
  std::lock_guard<std::mutex> guard(launch_turns_lock_);
  return launch_turns_[lower_exe];
}

Result<bool> GameRunner::runs(const std::string& exe) {
  return any_process_named(processes_, lowercase(exe));
}

void GameRunner::remove_executable(const std::string& exe) {
  delete_active_executable(paths_.ACTIVE_DIR, exe);
}

json::Object GameRunner::status() {
  json::Object running;
  platform::ProcessIterator scan = processes_.processes(
      [this](const std::string& name) { return games_.lists(lowercase(name)); });
  while (const platform::ProcessEntry* process = scan.next()) {
    // A later process of the same name takes over the id; the key keeps its place.
    running.set(lowercase(process->name), json::Value::integer(process->pid));
  }
  return running;
}

}  // namespace spindrel::processes
