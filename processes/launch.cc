#include "processes/game_runner.h"

#include "catalog/game_list.h"
#include "catalog/game_record.h"
#include "platform/files.h"
#include "platform/process_facility.h"
#include "processes/build.h"
#include "processes/game_processes.h"
#include "support/containment.h"
#include "support/lowercase.h"

namespace spindrel::processes {

namespace {

constexpr const char* kGameSource = "GenericGame.cs";

}  // namespace

Result<void> GameRunner::launch(const std::string& exe, const IconStep& icon) {
  const std::string lower_exe = lowercase(exe);
  if (!games_.lists(lower_exe)) return Error{"Game not found"};

  std::lock_guard<std::mutex> my_turn(launch_turn(lower_exe));

  Result<bool> running = any_process_named(processes_, lower_exe);
  if (!running) return running.error();
  if (*running) return Error{"Already running"};

  if (leads_outside_folder(exe)) return Error{outside_folder_message(exe, paths_.ACTIVE_DIR)};
  const std::string exe_path = platform::join_path(paths_.ACTIVE_DIR, exe);
  const std::string src_cs = platform::join_path(paths_.BASE_DIR, kGameSource);

  Result<bool> need_build = needs_build(exe_path, src_cs);
  if (!need_build) return need_build.error();
  if (*need_build) {
    Result<void> built = build_game(compiler_, exe_path, src_cs);
    if (!built) return built;
  }

  // The record is looked up again: the list may have been reloaded during the build.
  std::optional<json::Object> record = games_.find(lower_exe);
  if (!record) return Error{"Game not found"};
  Result<std::optional<std::string>> icon_path = icon(exe, *record);
  if (!icon_path) return icon_path.error();
  catalog::RecordView game(*record);
  return processes_.start({exe_path, icon_path->value_or(""), game.name(), game.app_id()},
                          paths_.ACTIVE_DIR);
}

}  // namespace spindrel::processes
