#include "platform/process_proc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/process_fd_linux.h"

namespace spindrel::platform {

namespace {

// The kernel keeps a command name of at most this many bytes.
constexpr std::size_t kCutNameLength = 15;

// A command name is at most 64 bytes (kernel workers show long ones) and a newline.
constexpr std::size_t kCommCapacity = 128;
// A "stat" line holds its state letter well within this; the rest is not read.
constexpr std::size_t kStatCapacity = 512;
// The first command-line argument is a path; longer ones are cut here.
constexpr std::size_t kCommandLineCapacity = 4096;

// The small file `relative` under the folder `root` (open as `root_fd`), read up to
// `capacity` bytes into `text`.
Result<EntryStatus> read_proc_file(int root_fd, std::string_view root, const std::string& relative,
                                   std::size_t capacity, std::string& text) {
  UniqueFd file(::openat(root_fd, relative.c_str(), O_RDONLY | O_CLOEXEC));
  int error = errno;
  std::size_t size = 0;
  text.resize(capacity);
  while (file.valid() && size < capacity) {
    ssize_t got = ::read(file.get(), text.data() + size, capacity - size);
    if (got == 0) break;
    if (got > 0) {
      size += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      error = errno;
      file.reset();
    }
  }
  if (!file.valid()) {
    if (means_gone(error)) return EntryStatus::gone;
    if (means_refused(error)) return EntryStatus::refused;
    return Error{"Cannot read " + std::string(root) + "/" + relative + ": " + system_text(error)};
  }
  text.resize(size);
  return EntryStatus::found;
}

// The state letter of a "stat" line "PID (NAME) S ...". The name may hold blanks and
// parentheses, so the state follows the last ")".
std::optional<char> state_of(std::string_view stat) {
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

// The file name of the first argument of a "cmdline" text (arguments end in NUL bytes).
// Both separators count, since Windows programs run through a compatibility layer show
// Windows paths there.
std::string_view first_argument_file_name(std::string_view command_line) {
  std::string_view first = command_line.substr(0, command_line.find('\0'));
  std::size_t separator = first.find_last_of("/\\");
  return separator == std::string_view::npos ? first : first.substr(separator + 1);
}

// One process's folder under a /proc-like root, opened as `root_fd`.
struct ProcFolder {
  int root_fd;
  std::string_view root;
  std::string pid;

  Result<EntryStatus> read(std::string_view file, std::size_t capacity, std::string& text) const {
    return read_proc_file(root_fd, root, pid + "/" + std::string(file), capacity, text);
  }
};

// The process's name: "comm", which the kernel cuts at 15 bytes, made whole from the
// first command-line argument when that begins with the cut name.
Result<EntryStatus> read_name(const ProcFolder& folder, std::string& name) {
  Result<EntryStatus> read = folder.read("comm", kCommCapacity, name);
  if (!read || *read != EntryStatus::found) return read;
  if (!name.empty() && name.back() == '\n') name.pop_back();
  if (name.empty()) return EntryStatus::refused;  // no name to give
  if (name.size() != kCutNameLength) return EntryStatus::found;

  std::string command_line;
  read = folder.read("cmdline", kCommandLineCapacity, command_line);
  if (!read) return read;
  if (*read == EntryStatus::gone) return EntryStatus::gone;
  // A refused command line leaves the cut name, which is still the process's name.
  if (*read == EntryStatus::found) {
    std::string_view full = first_argument_file_name(command_line);
    if (full.size() > name.size() && full.starts_with(name)) name.assign(full);
  }
  return EntryStatus::found;
}

// `found` while the process runs; a zombie, or one being torn down, is `gone`.
Result<EntryStatus> read_running(const ProcFolder& folder) {
  std::string stat;
  Result<EntryStatus> read = folder.read("stat", kStatCapacity, stat);
  if (!read || *read != EntryStatus::found) return read;
  std::optional<char> state = state_of(stat);
  if (!state) return EntryStatus::refused;
  return *state == 'Z' || *state == 'X' ? EntryStatus::gone : EntryStatus::found;
}

// The kernel marks the "exe" link of a process whose file was removed or replaced so.
constexpr std::string_view kDeletedMark = " (deleted)";

// The target of the process's "exe" link: the full path it was started from, also once
// that file was removed or replaced. Empty when the system will not say (another user's
// process, a kernel thread) or the process has ended.
std::string read_executable(const ProcFolder& folder) {
  std::string target(PATH_MAX, '\0');
  const std::string link = folder.pid + "/exe";
  ssize_t size = ::readlinkat(folder.root_fd, link.c_str(), target.data(), target.size());
  if (size <= 0) return {};
  target.resize(static_cast<std::size_t>(size));
  if (target.ends_with(kDeletedMark)) target.resize(target.size() - kDeletedMark.size());
  return target;
}

// Field 22 of a "stat" line: the start time in clock ticks after the boot. The fields are
// counted from the last ")", as the name before it may hold blanks.
std::optional<std::uint64_t> start_ticks_of(std::string_view stat) {
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);  // " S ...": field 3 follows a blank
  constexpr int kBlanksToStartTime = 22 - 3;
  for (int blank = 0; blank < kBlanksToStartTime; ++blank) {
    std::size_t next = rest.find(' ', 1);
    if (next == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(next);
  }
  rest.remove_prefix(1);
  std::uint64_t ticks = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (error != std::errc()) return std::nullopt;
  return ticks;
}

double seconds_of(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The boot moment in Unix seconds: the real-time clock less the time since the boot.
// Taken once, so that every start time this process tells is on one scale.
std::optional<double> boot_moment() {
  static const std::optional<double> moment = []() -> std::optional<double> {
    timespec now, since_boot;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 ||
        ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0) {
      return std::nullopt;
    }
    return seconds_of(now) - seconds_of(since_boot);
  }();
  return moment;
}

// When the process started, in Unix seconds: the boot moment plus the start time of its
// "stat".
std::optional<double> read_start_time(const ProcFolder& folder) {
  std::string stat;
  Result<EntryStatus> read = folder.read("stat", kStatCapacity, stat);
  if (!read || *read != EntryStatus::found) return std::nullopt;
  std::optional<std::uint64_t> ticks = start_ticks_of(stat);
  std::optional<double> boot = boot_moment();
  long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!ticks || !boot || ticks_per_second <= 0) return std::nullopt;
  return *boot + static_cast<double>(*ticks) / static_cast<double>(ticks_per_second);
}

std::optional<ProcessId> parse_pid(std::string_view text) {
  ProcessId pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

class ProcDirectorySource final : public ProcessEntrySource {
 public:
  explicit ProcDirectorySource(std::string root)
      : root_(std::move(root)), folder_(::opendir(root_.c_str())), open_error_(errno) {}
  ~ProcDirectorySource() override {
    if (folder_ != nullptr) ::closedir(folder_);
  }
  ProcDirectorySource(const ProcDirectorySource&) = delete;
  ProcDirectorySource& operator=(const ProcDirectorySource&) = delete;

  Result<EntryStatus> next_entry(ProcessEntry& entry) override {
    if (folder_ == nullptr) return listing_error(open_error_);
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(folder_);
      if (item == nullptr) {
        if (errno != 0) return listing_error(errno);
        return EntryStatus::end;
      }
      std::optional<ProcessId> pid = parse_pid(item->d_name);
      if (!pid) continue;  // "self", "sys" and the other non-process entries
      entry.pid = *pid;
      return read_name(folder_of(*pid), entry.name);
    }
  }

  Result<EntryStatus> confirm(const ProcessEntry& entry) override {
    return read_running(folder_of(entry.pid));
  }

 private:
  ProcFolder folder_of(ProcessId pid) const {
    return ProcFolder{::dirfd(folder_), root_, std::to_string(pid)};
  }

  Error listing_error(int error) const {
    return Error{"Cannot list the processes in " + root_ + ": " + system_text(error)};
  }

  std::string root_;
  DIR* folder_;
  int open_error_;
};

}  // namespace

std::unique_ptr<ProcessEntrySource> make_proc_entry_source(std::string proc_root) {
  return std::make_unique<ProcDirectorySource>(std::move(proc_root));
}

Result<EntryStatus> read_process_name(const std::string& proc_root, ProcessId pid,
                                      std::string& name) {
  UniqueFd root(::open(proc_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    return Error{"Cannot open " + proc_root + ": " + system_text(errno)};
  }
  const ProcFolder folder{root.get(), proc_root, std::to_string(pid)};
  Result<EntryStatus> named = read_name(folder, name);
  if (!named || *named != EntryStatus::found) return named;
  return read_running(folder);
}

ProcessDetails read_process_details(const std::string& proc_root, ProcessId pid) {
  UniqueFd root(::open(proc_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return {};
  const ProcFolder folder{root.get(), proc_root, std::to_string(pid)};
  return ProcessDetails{read_executable(folder), read_start_time(folder)};
}

}  // namespace spindrel::platform
