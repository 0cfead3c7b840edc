#include "platform/process_facility.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>

#include "platform/command_line_win.h"
#include "platform/win32_win.h"

namespace spindrel::platform {

namespace {

std::string describe(const ProcessEntry& process) {
  return "process " + std::to_string(process.pid) + " (" + process.name + ")";
}

// How an open, a query or a kill of a process failed, in the two expected ways or not.
std::optional<EntryStatus> expected_failure(DWORD error) {
  // An identifier that names no process is "invalid"; one that ended is also "gone".
  if (error == ERROR_INVALID_PARAMETER) return EntryStatus::gone;
  if (error == ERROR_ACCESS_DENIED) return EntryStatus::refused;
  return std::nullopt;
}

bool has_ended(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

std::uint64_t ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The file name of the process's executable, or nothing when the system will not say.
std::optional<std::string> executable_name(HANDLE process) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
      path.resize(length);
      std::size_t separator = path.find_last_of(L"\\/");
      return to_utf8(separator == std::wstring::npos ? path : path.substr(separator + 1));
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

// True when both are the same name to Windows, which ignores letter case in file names.
bool same_file_name(const std::string& a, const std::string& b) {
  std::wstring wide_a = to_utf16(a), wide_b = to_utf16(b);
  return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

// The processes of one Toolhelp snapshot, in the order the system lists them.
class SnapshotSource final : public ProcessEntrySource {
 public:
  SnapshotSource()
      : snapshot_(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)), open_error_(::GetLastError()) {
    // Taken once the snapshot is complete, from the precise clock: every process in it was
    // created before, even by a clock that counts in whole ticks.
    ::GetSystemTimePreciseAsFileTime(&taken_);
  }

  Result<EntryStatus> next_entry(ProcessEntry& entry) override {
    if (!snapshot_.valid()) return listing_error(open_error_);
    PROCESSENTRY32W item{};
    item.dwSize = sizeof item;
    bool more = started_ ? ::Process32NextW(snapshot_.get(), &item) : ::Process32FirstW(snapshot_.get(), &item);
    started_ = true;
    if (!more) {
      DWORD error = ::GetLastError();
      if (error == ERROR_NO_MORE_FILES) return EntryStatus::end;
      return listing_error(error);
    }
    entry.pid = item.th32ProcessID;
    entry.name = to_utf8(item.szExeFile);
    if (entry.name.empty()) return EntryStatus::refused;  // no name to give
    return EntryStatus::found;
  }

  // The snapshot may be older than the process now bearing the identifier: one created
  // after it has taken over the identifier of a process that ended.
  Result<EntryStatus> confirm(const ProcessEntry& entry) override {
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                       static_cast<DWORD>(entry.pid)));
    if (!process.valid()) {
      DWORD error = ::GetLastError();
      if (std::optional<EntryStatus> expected = expected_failure(error)) return *expected;
      return Error{"Cannot open " + describe(entry) + ": " + system_text(error)};
    }
    if (has_ended(process.get())) return EntryStatus::gone;
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return EntryStatus::refused;
    return ticks(created) > ticks(taken_) ? EntryStatus::gone : EntryStatus::found;
  }

 private:
  Error listing_error(DWORD error) const {
    return Error{"Cannot list the processes: " + system_text(error)};
  }

  UniqueHandle snapshot_;
  DWORD open_error_;
  FILETIME taken_;
  bool started_ = false;
};

// A killed process, known by a handle so that the wait cannot meet a newer process that
// took over its identifier.
class HandleProcess final : public KilledProcess {
 public:
  HandleProcess(UniqueHandle process, std::string description)
      : process_(std::move(process)), description_(std::move(description)) {}

  Result<void> wait(std::chrono::milliseconds limit) override {
    // INFINITE is the largest DWORD; a limit as long is a limit still.
    auto milliseconds = std::clamp<std::int64_t>(limit.count(), 0, INFINITE - 1);
    switch (::WaitForSingleObject(process_.get(), static_cast<DWORD>(milliseconds))) {
      case WAIT_OBJECT_0:
        return {};
      case WAIT_TIMEOUT:
        return Error{description_ + " has not ended after " + std::to_string(limit.count()) + " ms"};
      default:
        return Error{"Cannot wait for " + description_ + ": " + system_text(::GetLastError())};
    }
  }

 private:
  UniqueHandle process_;
  std::string description_;
};

Kill kill_status(EntryStatus status) {
  return Kill{status == EntryStatus::refused ? KillStatus::refused : KillStatus::gone, {}};
}

// Starts a program that keeps running on its own: no console, no inherited handle.
// `flags` may ask to leave the launcher's job.
bool create_detached(const std::wstring& program, std::wstring& command_line, const std::wstring& folder,
                     DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | flags,
                        nullptr, folder.c_str(), &startup, &started)) {
    return false;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

bool in_a_job() {
  BOOL in_job = FALSE;
  return ::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job) && in_job;
}

bool is_folder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class WindowsProcessFacility final : public ProcessFacility {
 public:
  ProcessIterator processes(NameFilter wanted) override {
    return ProcessIterator(std::make_unique<SnapshotSource>(), std::move(wanted));
  }

  Result<Kill> kill(const ProcessEntry& process) override {
    UniqueHandle handle(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                      static_cast<DWORD>(process.pid)));
    if (!handle.valid()) {
      DWORD error = ::GetLastError();
      if (std::optional<EntryStatus> expected = expected_failure(error)) return kill_status(*expected);
      return Error{"Cannot open " + describe(process) + ": " + system_text(error)};
    }
    // The identifier may have passed to another process since the scan. The handle now
    // holds one process; if its executable still bears the scanned name, it is that one.
    if (has_ended(handle.get())) return Kill{KillStatus::gone, {}};
    std::optional<std::string> name = executable_name(handle.get());
    if (!name) return has_ended(handle.get()) ? Kill{KillStatus::gone, {}} : Kill{KillStatus::refused, {}};
    if (!same_file_name(*name, process.name)) return Kill{KillStatus::gone, {}};

    if (!::TerminateProcess(handle.get(), 1)) {
      DWORD error = ::GetLastError();
      // Windows refuses to end a process that is ending already.
      if (has_ended(handle.get())) return Kill{KillStatus::gone, {}};
      if (std::optional<EntryStatus> expected = expected_failure(error)) return kill_status(*expected);
      return Error{"Cannot kill " + describe(process) + ": " + system_text(error)};
    }
    return Kill{KillStatus::killed, std::make_unique<HandleProcess>(std::move(handle), describe(process))};
  }

  Result<void> start(const std::vector<std::string>& argv, const std::string& working_folder) override {
    if (argv.empty()) return Error{"Cannot start a program without a path"};
    std::wstring program = to_utf16(argv[0]);
    std::wstring command_line = to_utf16(windows_command_line(argv));
    std::wstring folder = to_utf16(working_folder);
    // A game must outlive the launcher, also when the launcher runs in a job that ends its
    // processes with it (a terminal's, a build tool's). Leaving the job is allowed only
    // where the job says so; elsewhere the game starts inside it.
    if (in_a_job() && create_detached(program, command_line, folder, CREATE_BREAKAWAY_FROM_JOB)) return {};
    if (create_detached(program, command_line, folder, 0)) return {};
    DWORD error = ::GetLastError();
    if (!is_folder(folder)) {
      return Error{"Cannot start " + argv[0] + " in " + working_folder + ": " +
                   system_text_about(error, argv[0])};
    }
    return Error{"Cannot start " + argv[0] + ": " + system_text_about(error, argv[0])};
  }
};

}  // namespace

std::unique_ptr<ProcessFacility> make_process_facility() {
  return std::make_unique<WindowsProcessFacility>();
}

}  // namespace spindrel::platform
