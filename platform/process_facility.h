#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_entry.h"
#include "platform/process_iterator.h"
#include "support/result.h"

namespace spindrel::platform {

// A process that a kill has ended by force, held until it has been waited for.
class KilledProcess {
 public:
  virtual ~KilledProcess() = default;

  // Returns once the process has ended, or an Error when `limit` passes first or the
  // wait itself fails.
  virtual Result<void> wait(std::chrono::milliseconds limit) = 0;
};

// What became of a kill.
enum class KillStatus {
  killed,   // the process was ended by force
  gone,     // it had ended already, or its identifier now belongs to another process
  refused,  // the system refused the kill or the process's details
};

struct Kill {
  KillStatus status = KillStatus::gone;
  std::unique_ptr<KilledProcess> process;  // set when `killed`
};

// What the system tells of a running process besides its name and identifier.
struct ProcessDetails {
  // The full path of the executable file the process was started from, also once that
  // file has been removed or replaced; empty text when the system will not say (another
  // user's process, a process that has ended).
  std::string executable;
  // When the process started, in seconds since 1970-01-01 UTC; nothing when the system
  // will not say.
  std::optional<double> started;
};

// The machine's processes: scans, kills and starts. Each call may come from any thread.
class ProcessFacility {
 public:
  virtual ~ProcessFacility() = default;

  // A fresh scan of the processes on the machine that `wanted` accepts by name, each with
  // its name and identifier.
  virtual ProcessIterator processes(NameFilter wanted) = 0;

  // Ends `process`, as a scan gave it, by force and without asking it to close first.
  // Never hits another process that has taken over the identifier since the scan. An
  // Error is a failure other than the two expected ones.
  virtual Result<Kill> kill(const ProcessEntry& process) = 0;

  // The executable and start time of `process`, as a scan gave it. Never fails: what the
  // system will not tell stays empty.
  virtual ProcessDetails details(const ProcessEntry& process) = 0;

  // Starts argv[0] with the arguments argv[1...], each arriving as one argument
  // unchanged (empty ones included), in `working_folder`, and returns without waiting.
  // The started program does not stay a child of the caller: it outlives it and leaves
  // nothing behind to reap. The Error of a program that cannot be started carries the
  // system's text and the path. An argument holding a NUL character could not arrive
  // whole, so it is refused with an Error and nothing starts.
  virtual Result<void> start(const std::vector<std::string>& argv,
                             const std::string& working_folder) = 0;
};

// This system's processes.
std::unique_ptr<ProcessFacility> make_process_facility();

// An Error, naming the program, when an element of `argv` holds a NUL character: the
// system ends an argument there, so it could not arrive whole. What start() refuses.
Result<void> check_arguments(const std::vector<std::string>& argv);

}  // namespace spindrel::platform
