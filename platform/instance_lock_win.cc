#include "platform/instance_lock.h"

#include <windows.h>

#include <string>

#include "platform/win32_win.h"

namespace spindrel::platform {

namespace {

// A note is a line or two; a larger file is not one of ours, and is not read whole.
constexpr DWORD kLongestNote = 4096;

// The lock covers one byte far beyond any note, so that readers of the note at the
// start of the file are never blocked by it.
constexpr DWORD kLockedByteHigh = 0x40000000;

Error failure(const std::string& what, const std::string& path) {
  return Error{"Cannot " + what + " " + path + ": " + system_text(GetLastError())};
}

HANDLE open_lock_file(const std::string& path, DWORD access, DWORD disposition) {
  // Shared for reading, writing and deleting: the lock is the byte range, not the file.
  return CreateFileW(to_utf16(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class FileRangeInstanceLock final : public InstanceLock {
 public:
  FileRangeInstanceLock(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
  ~FileRangeInstanceLock() override { CloseHandle(file_); }

  Result<void> write_note(std::string_view note) override {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
      return failure("empty", path_);
    }
    DWORD written = 0;
    if (!WriteFile(file_, note.data(), static_cast<DWORD>(note.size()), &written, nullptr) ||
        written != note.size()) {
      return failure("write", path_);
    }
    return {};
  }

 private:
  HANDLE file_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> try_lock_instance(const std::string& path) {
  HANDLE file = open_lock_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return failure("open the lock file", path);
  OVERLAPPED at{};
  at.OffsetHigh = kLockedByteHigh;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      return std::unique_ptr<InstanceLock>();
    }
    SetLastError(code);
    return failure("lock", path);
  }
  return std::unique_ptr<InstanceLock>(new FileRangeInstanceLock(file, path));
}

Result<std::string> read_instance_note(const std::string& path) {
  HANDLE file = open_lock_file(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return failure("open the lock file", path);
  std::string note(kLongestNote, '\0');
  DWORD read = 0;
  BOOL ok = ReadFile(file, note.data(), kLongestNote, &read, nullptr);
  Error error = ok ? Error{} : failure("read", path);
  CloseHandle(file);
  if (!ok) return error;
  note.resize(read);
  return note;
}

}  // namespace spindrel::platform
