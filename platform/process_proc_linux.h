#pragma once

#include <memory>
#include <string>

#include "platform/process_entry.h"
#include "platform/process_facility.h"
#include "platform/process_iterator.h"
#include "support/result.h"

namespace spindrel::platform {

// The processes listed in `proc_root`, a folder laid out like /proc: one folder per
// process, named by its decimal identifier, holding "comm", "cmdline" and "stat". A scan
// reads "comm" of every process, "cmdline" only where "comm" may have been cut, and
// "stat" only to confirm that a wanted process is no zombie.
std::unique_ptr<ProcessEntrySource> make_proc_entry_source(std::string proc_root);

// The name of process `pid` under `proc_root`: its command name, or, where the kernel cut
// that name at 15 bytes, the file name of the first command-line argument when it begins
// with the cut name. A zombie counts as gone. `name` is set when found.
Result<EntryStatus> read_process_name(const std::string& proc_root, ProcessId pid,
                                      std::string& name);

// The executable of process `pid` under `proc_root`, the target of its "exe" link without
// the " (deleted)" that the kernel adds once the file was removed or replaced, and its
// start time from its "stat". What cannot be read stays empty.
ProcessDetails read_process_details(const std::string& proc_root, ProcessId pid);

}  // namespace spindrel::platform
