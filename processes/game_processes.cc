#include "processes/game_processes.h"

#include <chrono>

#include "platform/files.h"
#include "support/containment.h"
#include "support/lowercase.h"

namespace spindrel::processes {

namespace {

constexpr std::chrono::seconds kWaitLimit{3};

}  // namespace

std::string outside_folder_message(const std::string& exe_name, const std::string& folder) {
  return "Refused exe name \"" + exe_name + "\": its path would lead outside " + folder;
}

Result<bool> any_process_named(platform::ProcessFacility& processes, const std::string& lower_exe) {
  platform::ProcessIterator scan =
      processes.processes([&](const std::string& name) { return lowercase(name) == lower_exe; });
  if (scan.next()) return true;
  if (!scan.status()) return scan.status().error();
  return false;
}

Result<Snapshot> take_snapshot(platform::ProcessFacility& processes,
                               const std::function<bool(const std::string& lower_name)>& wanted) {
  Snapshot snapshot;
  platform::ProcessIterator scan =
      processes.processes([&](const std::string& name) { return wanted(lowercase(name)); });
  while (const platform::ProcessEntry* process = scan.next()) {
    snapshot[lowercase(process->name)].push_back(*process);
  }
  if (!scan.status()) return scan.status().error();
  return snapshot;
}

Result<bool> kill_one(platform::ProcessFacility& processes, const platform::ProcessEntry& process,
                      KilledList& killed) {
  Result<platform::Kill> kill = processes.kill(process);
  if (!kill) return kill.error();
  if (kill->status != platform::KillStatus::killed) return false;
  killed.push_back(std::move(kill->process));
  return true;
}

void wait_for_each(const KilledList& killed) {
  for (const std::unique_ptr<platform::KilledProcess>& process : killed) {
    (void)process->wait(kWaitLimit);
  }
}

void delete_active_executable(const std::string& active_dir, const std::string& exe_name) {
  if (leads_outside_folder(exe_name)) return;
  // Nothing there, or a folder: the delete fails and that is all.
  (void)platform::delete_file(platform::join_path(active_dir, exe_name));
}

}  // namespace spindrel::processes
