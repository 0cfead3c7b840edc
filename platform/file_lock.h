#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"

namespace spindrel::platform {

// An exclusive lock on a lock file, held until the object goes away. Launcher processes
// that share one data folder (the window and any number of `spindrel call`) take turns
// through it, and so do threads of one process: each acquire opens the file anew. The
// system releases the lock of a process that dies, so a killed launcher never leaves one
// behind. The lock file itself stays; it holds nothing.
class FileLock {
 public:
  // Opens the lock file at `path` (creating it when missing) and waits until this caller
  // holds it alone. The error names the file and carries the system's text.
  static Result<FileLock> acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();

  // The open lock file: a descriptor on Linux, a HANDLE on Windows; -1 when moved from.
  std::intptr_t handle_ = -1;
};

}  // namespace spindrel::platform
