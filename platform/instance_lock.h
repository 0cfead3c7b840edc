#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/result.h"

namespace spindrel::platform {

// A lock that one process at a time holds on a file, for as long as it runs (the system
// lets go of it when the process ends, however it ends), with a short note in the file
// that other processes may read: how to reach the holder.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;

  // Puts `note` in place of the file's content.
  virtual Result<void> write_note(std::string_view note) = 0;
};

// Takes the lock on the file at `path`, made when missing, if no other process holds
// it; an empty pointer when another process does. An Error, naming the file, when the
// file cannot be opened or locked for another reason. The lock is not handed down to
// child processes.
Result<std::unique_ptr<InstanceLock>> try_lock_instance(const std::string& path);

// The note in the lock file at `path`, as its holder last wrote it (empty before the
// first note). An Error, naming the file, when it cannot be read.
Result<std::string> read_instance_note(const std::string& path);

}  // namespace spindrel::platform
