#include "platform/file_lock.h"


#include "platform/win32_win.h"

namespace spindrel::platform {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The whole file, and any length it could grow to: the lock guards the file's name, not
// its bytes.
constexpr DWORD kWholeLow = MAXDWORD, kWholeHigh = MAXDWORD;

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path) {
  // Shared opening, so every launcher can open it; the lock, not the opening, excludes.
  UniqueHandle file(::CreateFileW(to_utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Error{"Cannot open the lock file " + path + ": " + system_text(::GetLastError())};
  // Locks of two handles exclude each other, also within one process; this waits.
  OVERLAPPED whole{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, kWholeLow, kWholeHigh, &whole)) {
    return Error{"Cannot lock " + path + ": " + system_text(::GetLastError())};
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file.release()));
}

void FileLock::release() {
  if (handle_ == -1) return;
  // Unlocked before the close: the system may release a closed handle's lock only later.
  OVERLAPPED whole{};
  ::UnlockFileEx(as_handle(handle_), 0, kWholeLow, kWholeHigh, &whole);
  ::CloseHandle(as_handle(handle_));
  handle_ = -1;
}

}  // namespace spindrel::platform
