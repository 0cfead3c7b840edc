#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/process_entry.h"
#include "support/result.h"

namespace spindrel::platform {

// What looking at one more process found.
enum class EntryStatus {
  found,    // the entry is filled in
  gone,     // the process ended while it was examined (a zombie counts as ended)
  refused,  // the system refused its details, or could not give its name
  end,      // no process is left
};

// Whether a scan wants the process of this name. The scan looks no further into a
// process it does not want, so a narrow filter makes a scan cheaper. An empty filter
// wants every process.
using NameFilter = std::function<bool(const std::string& name)>;

// The per-system part of a process scan: examines the processes one at a time, in the
// order the system lists them.
class ProcessEntrySource {
 public:
  virtual ~ProcessEntrySource() = default;

  // Examines the next process, as cheaply as the system allows, and fills `entry` with
  // its id and name when it is found. An Error is a failure of the listing itself, or of
  // examining a process in another way than the two expected ones; it ends the scan.
  virtual Result<EntryStatus> next_entry(ProcessEntry& entry) = 0;

  // Tells whether the process that next_entry() just found still runs: `found` when it
  // does, `gone` when it has ended (a zombie has), `refused` when the system will not say.
  virtual Result<EntryStatus> confirm(const ProcessEntry& entry) = 0;
};

// One scan of every process: gives those whose names are wanted and that still run,
// skips those that end or refuse while they are examined, and stops at the first other
// failure, which status() then tells.
//
//   ProcessIterator scan = facility.processes(wanted);
//   while (const ProcessEntry* process = scan.next()) { ... }
//   if (!scan.status()) { ... }
class ProcessIterator {
 public:
  explicit ProcessIterator(std::unique_ptr<ProcessEntrySource> source, NameFilter wanted = {});

  // The next wanted process that runs, or nullptr once the scan is over. The entry stays
  // valid until the next call.
  const ProcessEntry* next();

  // Ok unless the scan ended on a failure.
  const Result<void>& status() const { return status_; }

 private:
  // The status of the next process, or of the end.
  Result<EntryStatus> examine_next();

  std::unique_ptr<ProcessEntrySource> source_;
  NameFilter wanted_;
  ProcessEntry entry_;
  Result<void> status_;
  bool over_ = false;
};

}  // namespace spindrel::platform
