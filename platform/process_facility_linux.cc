#include "platform/process_facility.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process_fd_linux.h"
#include "platform/process_proc_linux.h"

namespace spindrel::platform {

namespace {

// Through the system calls themselves: the C library's wrappers are recent and their
// header lacks C linkage in some versions.
int open_pidfd(ProcessId pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int send_kill(int pidfd) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

std::string describe(const ProcessEntry& process) {
  return "process " + std::to_string(process.pid) + " (" + process.name + ")";
}

// A killed process, known by a pidfd so that the wait cannot meet a newer process that
// took over its identifier.
class PidfdProcess final : public KilledProcess {
 public:
  PidfdProcess(UniqueFd pidfd, std::string description)
      : pidfd_(std::move(pidfd)), description_(std::move(description)) {}

  Result<void> wait(std::chrono::milliseconds limit) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ended{pidfd_.get(), POLLIN, 0};
      int ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready > 0) return {};
      if (ready == 0) {
        return Error{description_ + " has not ended after " + std::to_string(limit.count()) + " ms"};
      }
      if (errno != EINTR) return Error{"Cannot wait for " + description_ + ": " + system_text(errno)};
    }
  }

 private:
  UniqueFd pidfd_;
  std::string description_;
};

KillStatus expected_failure(int error) {
  return means_refused(error) ? KillStatus::refused : KillStatus::gone;
}

// Everything the started program needs, made before the fork: after it, the child of a
// threaded process may only make async-signal-safe calls.
struct StartPlan {
  std::vector<char*> argv;
  const char* folder;
};

// What the started program's side tells the launcher when it cannot become the program.
struct StartFailure {
  int in_folder = 0;  // 1 when entering the working folder failed
  int error = 0;
};

[[noreturn]] void report_and_exit(int report_fd, int in_folder = 0) {
  StartFailure failure{in_folder, errno};
  ssize_t ignored = ::write(report_fd, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

// The grandchild: its own session, plain signals, no inherited descriptors and no
// terminal streams (a windowed program has none), then the program itself.
[[noreturn]] void become_program(const StartPlan& plan, int report_fd) {
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::signal(signal_number, SIG_DFL);
  }
  int nothing = ::open("/dev/null", O_RDWR);
  if (nothing < 0) report_and_exit(report_fd);
  for (int stream = 0; stream <= 2; ++stream) ::dup2(nothing, stream);
  if (nothing > 2) ::close(nothing);
  // Close-on-exec rather than closed, so the report pipe stays open until the exec.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (::chdir(plan.folder) != 0) report_and_exit(report_fd, 1);
  ::execv(plan.argv[0], plan.argv.data());
  report_and_exit(report_fd);
}

class LinuxProcessFacility final : public ProcessFacility {
 public:
  ProcessIterator processes(NameFilter wanted) override {
    return ProcessIterator(make_proc_entry_source(kProc), std::move(wanted));
  }

  Result<Kill> kill(const ProcessEntry& process) override {
    UniqueFd pidfd(open_pidfd(process.pid));
    if (!pidfd.valid()) {
      int error = errno;
      if (means_gone(error) || means_refused(error)) return Kill{expected_failure(error), {}};
      return Error{"Cannot open " + describe(process) + ": " + system_text(error)};
    }
    // The identifier may have passed to another process since the scan. The pidfd now
    // holds one process; if /proc still shows the scanned name for the identifier, it
    // is that one.
    std::string name;
    Result<EntryStatus> examined = read_process_name(kProc, process.pid, name);
    if (!examined) return examined.error();
    if (*examined == EntryStatus::refused) return Kill{KillStatus::refused, {}};
    if (*examined != EntryStatus::found || name != process.name) return Kill{KillStatus::gone, {}};

    if (send_kill(pidfd.get()) != 0) {
      int error = errno;
      if (means_gone(error) || means_refused(error)) return Kill{expected_failure(error), {}};
      return Error{"Cannot kill " + describe(process) + ": " + system_text(error)};
    }
    return Kill{KillStatus::killed, std::make_unique<PidfdProcess>(std::move(pidfd), describe(process))};
  }

  ProcessDetails details(const ProcessEntry& process) override {
    return read_process_details(kProc, process.pid);
  }

  Result<void> start(const std::vector<std::string>& argv,
                     const std::string& working_folder) override {
    if (argv.empty()) return Error{"Cannot start a program without a path"};
    if (Result<void> whole = check_arguments(argv); !whole) return whole;
    StartPlan plan{{}, working_folder.c_str()};
    for (const std::string& argument : argv) plan.argv.push_back(const_cast<char*>(argument.c_str()));
    plan.argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return start_error(argv[0], errno);
    UniqueFd report_read(report[0]), report_write(report[1]);

    // Two forks: the middle child ends at once and is reaped here, so the program is
    // adopted by the system and never becomes a zombie of this process.
    pid_t middle = ::fork();
    if (middle < 0) return start_error(argv[0], errno);
    if (middle == 0) {
      pid_t program = ::_Fork();
      if (program < 0) report_and_exit(report_write.get());
      if (program == 0) become_program(plan, report_write.get());
      ::_exit(0);
    }
    report_write.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe closes unread when the exec succeeds; otherwise it carries the error.
    StartFailure failure;
    ssize_t got;
    do {
      got = ::read(report_read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof failure)) return {};
    if (failure.in_folder) {
      return Error{"Cannot start " + argv[0] + " in " + working_folder + ": " +
                   system_text(failure.error)};
    }
    return start_error(argv[0], failure.error);
  }

 private:
  static constexpr const char* kProc = "/proc";

  static Error start_error(const std::string& path, int error) {
    return Error{"Cannot start " + path + ": " + system_text(error)};
  }
};

}  // namespace

std::unique_ptr<ProcessFacility> make_process_facility() {
  return std::make_unique<LinuxProcessFacility>();
}

}  // namespace spindrel::platform
