#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process_facility.h"
#include "support/result.h"

namespace spindrel::processes {

// The message that refuses an exe name whose path would lead outside `folder`.
std::string outside_folder_message(const std::string& exe_name, const std::string& folder);

// True when some process's lower-cased name is `lower_exe`; the scan stops at the first.
// Processes that end or refuse while examined are skipped; an Error is any other failure.
Result<bool> any_process_named(platform::ProcessFacility& processes, const std::string& lower_exe);

// The processes of one scan whose lower-cased names `wanted` accepts, by that name, each
// list in scan order.
using Snapshot = std::unordered_map<std::string, std::vector<platform::ProcessEntry>>;
Result<Snapshot> take_snapshot(platform::ProcessFacility& processes,
                               const std::function<bool(const std::string& lower_name)>& wanted);

// The processes that one call has killed, in kill order, held for the waits.
using KilledList = std::vector<std::unique_ptr<platform::KilledProcess>>;

// Kills `process` and adds it to `killed`. False when it was skipped (it had ended, its
// identifier had passed on, or the system refused); an Error for any other failure.
Result<bool> kill_one(platform::ProcessFacility& processes, const platform::ProcessEntry& process,
                      KilledList& killed);

// Waits for each killed process in turn, at most 3 seconds each. A wait that fails or
// runs out of time is passed over.
void wait_for_each(const KilledList& killed);

// Deletes the game's active executable, `active_dir` joined with `exe_name`, when a file
// stands there. Never removes a folder (an empty name names `active_dir` itself) and
// touches nothing for a name that would lead outside `active_dir`; a failed delete is
// passed over.
void delete_active_executable(const std::string& active_dir, const std::string& exe_name);

}  // namespace spindrel::processes
