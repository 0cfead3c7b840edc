#include "platform/file_lock.h"

#include <utility>

namespace spindrel::platform {

// Moving and ending a lock are the same on every system; acquire and release are each
// system's own (file_lock_linux.cc, file_lock_win.cc).

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace spindrel::platform
