#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "catalog/launcher_api.h"
#include "catalog/result_record.h"
#include "platform/process_facility.h"
#include "processes/game_processes.h"
#include "support/containment.h"
#include "support/lowercase.h"

namespace spindrel {

namespace {

using catalog::failure_record;
using catalog::success_record;

// The text "exe" values of `games` in list order. A record without one names no process
// and no file, so it has nothing to stop.
std::vector<std::string> exe_names_of(const json::Array& games) {
  std::vector<std::string> names;
  names.reserve(games.size());
  for (const json::Value& game : games) {
    const json::Object* record = game.as_object();
    const json::Value* exe = record ? record->find("exe") : nullptr;
    if (const json::String* text = exe ? exe->as_string() : nullptr) names.push_back(text->str());
  }
  return names;
}

}  // namespace

json::Value RodivedAvodidodIVE::stop_game(const json::Value& exe_name) {
  Result<std::string> exe_text = processes::exe_name_text(exe_name, "stop");
  if (!exe_text) return failure_record(exe_text.message());
  const std::string& exe = *exe_text;
  if (leads_outside_folder(exe)) {
    return failure_record(processes::outside_folder_message(exe, paths_.ACTIVE_DIR));
  }

  const std::string lower_exe = lowercase(exe);
  Result<processes::Snapshot> running = processes::take_snapshot(
      services_.processes, [&](const std::string& name) { return name == lower_exe; });
  if (!running) return failure_record(running.message());

  processes::KilledList killed;
  for (const platform::ProcessEntry& process : (*running)[lower_exe]) {
    Result<bool> kill = processes::kill_one(services_.processes, process, killed);
    if (!kill) return failure_record(kill.message());
  }
  processes::wait_for_each(killed);
  processes::delete_active_executable(paths_.ACTIVE_DIR, exe);
  if (killed.empty()) return failure_record("Not running");
  return success_record("exe", exe);
}

json::Value RodivedAvodidodIVE::stop_all() {
  std::vector<std::string> exe_names;
  {
    std::lock_guard<std::mutex> guard(lock_);
    exe_names = exe_names_of(games);
  }
  std::vector<std::string> lower_names;
  lower_names.reserve(exe_names.size());
  for (const std::string& exe : exe_names) lower_names.push_back(lowercase(exe));
  const std::unordered_set<std::string> listed(lower_names.begin(), lower_names.end());

  // One scan serves every record. A name that several records share is tried once per
  // record, and each try skips the processes that have ended meanwhile.
  Result<processes::Snapshot> running = processes::take_snapshot(
      services_.processes, [&](const std::string& name) { return listed.contains(name); });
  if (!running) return failure_record(running.message());

  processes::KilledList killed;
  std::int64_t count = 0;
  for (const std::string& lower_exe : lower_names) {
    auto matching = running->find(lower_exe);
    if (matching == running->end()) continue;
    for (const platform::ProcessEntry& process : matching->second) {
      // A process that cannot be killed for another reason is passed over like one that
      // refuses: the others are still stopped.
      Result<bool> kill = processes::kill_one(services_.processes, process, killed);
      if (kill && *kill) ++count;
    }
  }
  processes::wait_for_each(killed);

  {
    std::lock_guard<std::mutex> guard(lock_);
    exe_names = exe_names_of(games);
  }
  for (const std::string& exe : exe_names) processes::delete_active_executable(paths_.ACTIVE_DIR, exe);
  return success_record("stopped", json::Value::integer(count));
}

}  // namespace spindrel
