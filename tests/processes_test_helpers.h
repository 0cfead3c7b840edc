#pragma once

// Helpers for the tests of the process layer and of launching and stopping games. Every
// process a test starts bears a name made fresh for that test ("spx" and random digits),
// so no test can ever match, kill or count a process it did not start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_api.h"
#include "launcher/startup.h"
#include "platform/csharp_compiler.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"
#include "support/paths.h"
#include "tests/process_names.h"
#include "tests/test_support.h"

namespace spindrel::testing {

// A 15-byte name, "spx", 8 random hexadecimal digits and ".exe": the longest that the
// kernel keeps whole as a command name, so even a script bears it from its first instant.
inline std::string short_process_name() { return unique_process_name().substr(0, 11) + ".exe"; }

// Polls `done` until it holds or 60 seconds pass (a loaded machine starts a first
// WinForms window slowly); true when it held. For what another
// process does in its own time (start up, end), never for the system's own answers.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True while process `pid` exists and is not a zombie.
inline bool process_runs(pid_t pid) {
  std::string stat;
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::getline(in, stat);
  }
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Copies of /bin/sleep under chosen names, started as children of the test with the
// argument "infinity". Each child is killed and reaped when the object goes away; until a
// test reaps it itself, a killed child stays a zombie, which is how the system sees a
// process that has just ended.
class Sleepers {
 public:
  Sleepers() { std::filesystem::create_directories(folder_ / "bin"); }
  ~Sleepers() {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // The path of the sleep copy named `name`, made on first use.
  std::string program(const std::string& name) {
    std::string path = folder_ / ("bin/" + name);
    if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path);
    return path;
  }

  // Starts a sleeper named `name` and returns its process id.
  pid_t start(const std::string& name) {
    std::string path = program(name);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(path.c_str(), path.c_str(), "infinity", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children_.push_back(pid);
    EXPECT_TRUE(eventually([&] { return exec_done(pid, name); })) << name;
    return pid;
  }

  // Reaps child `pid` once it has ended; false when it did not end in time.
  bool reap(pid_t pid) {
    bool ended = eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
    if (ended) std::erase(children_, pid);
    return ended;
  }

  const TempDir& folder() const { return folder_; }

 private:
  // The fork's child bears the test program's name until its exec has happened.
  static bool exec_done(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(in, first, '\0');
    return first.ends_with("/" + name);
  }

  TempDir folder_;
  std::vector<pid_t> children_;
};

// An HTTP client for tests that must never reach the network: every request fails.
class NoNetwork final : public platform::HttpClient {
 public:
  Result<std::string> get(const std::string& url) override {
    return Error{"No network in this test: " + url};
  }
};

// A compiler that never runs one: it copies a program of the test's choice to the "/out:"
// path (or fails as told) and counts its builds.
class FakeCompiler final : public platform::CSharpCompiler {
 public:
  std::string compiler_path() override { return "/fake/csc"; }

  Result<platform::CompileOutcome> compile(const std::vector<std::string>& argv,
                                           const std::string& out_path) override {
    ++builds;
    last_argv = argv;
    if (during_build) during_build(out_path);
    if (!failure.empty()) return Error{failure};
    if (outcome.exit_status != 0) return outcome;
    std::error_code error;
    std::filesystem::copy_file(program, out_path, error);
    if (error) return platform::CompileOutcome{1, "cannot write " + out_path + "\n"};
    return outcome;
  }

  std::string program = "/bin/true";  // what a successful build puts at the out path
  platform::CompileOutcome outcome;    // the result of each build
  std::string failure;                 // when set, each build fails with this text
  std::function<void(const std::string& out_path)> during_build;
  std::atomic<int> builds = 0;
  std::vector<std::string> last_argv;
};

// The real process facility, counting what is asked of it.
class CountingFacility final : public platform::ProcessFacility {
 public:
  explicit CountingFacility(platform::ProcessFacility& real) : real_(real) {}

  platform::ProcessIterator processes(platform::NameFilter wanted) override {
    ++scans;
    return real_.processes(std::move(wanted));
  }
  Result<platform::Kill> kill(const platform::ProcessEntry& process) override {
    ++kills;
    return real_.kill(process);
  }
  platform::ProcessDetails details(const platform::ProcessEntry& process) override {
    return real_.details(process);
  }
  Result<void> start(const std::vector<std::string>& argv, const std::string& folder) override {
    ++starts;
    return real_.start(argv, folder);
  }

  std::atomic<int> scans = 0, kills = 0, starts = 0;

 private:
  platform::ProcessFacility& real_;
};

// A process table that a test writes: the entries each scan yields, a failure that can
// end the scans, and the answer to each kill. Nothing real is ever touched.
class ScriptedFacility final : public platform::ProcessFacility {
 public:
  std::vector<platform::ProcessEntry> entries;
  std::string scan_failure;  // when set, each scan ends with it after the entries
  // The answers to the kills of each process id, in turn; once used up, "killed".
  std::map<platform::ProcessId, std::vector<Result<platform::KillStatus>>> kill_answers;

  std::vector<platform::ProcessId> kills;  // in call order
  int scans = 0;
  int waits = 0;

  platform::ProcessIterator processes(platform::NameFilter wanted) override {
    ++scans;
    return platform::ProcessIterator(std::make_unique<Source>(entries, scan_failure), std::move(wanted));
  }

  Result<platform::Kill> kill(const platform::ProcessEntry& process) override {
    kills.push_back(process.pid);
    std::vector<Result<platform::KillStatus>>& answers = kill_answers[process.pid];
    Result<platform::KillStatus> answer = platform::KillStatus::killed;
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    if (!answer) return answer.error();
    platform::Kill kill{*answer, nullptr};
    if (*answer == platform::KillStatus::killed) kill.process = std::make_unique<Ended>(waits);
    return kill;
  }

  // What each process id's details say; none are known for the others.
  std::map<platform::ProcessId, platform::ProcessDetails> details_of;

  platform::ProcessDetails details(const platform::ProcessEntry& process) override {
    auto found = details_of.find(process.pid);
    return found == details_of.end() ? platform::ProcessDetails{} : found->second;
  }

  Result<void> start(const std::vector<std::string>& argv, const std::string&) override {
    return Error{"Nothing starts in this test: " + argv.at(0)};
  }

 private:
  class Source final : public platform::ProcessEntrySource {
   public:
    Source(std::vector<platform::ProcessEntry> entries, std::string failure)
        : entries_(std::move(entries)), failure_(std::move(failure)) {}
    Result<platform::EntryStatus> next_entry(platform::ProcessEntry& entry) override {
      if (next_ < entries_.size()) {
        entry = entries_[next_++];
        return platform::EntryStatus::found;
      }
      if (!failure_.empty()) return Error{failure_};
      return platform::EntryStatus::end;
    }
    Result<platform::EntryStatus> confirm(const platform::ProcessEntry&) override {
      return platform::EntryStatus::found;
    }

   private:
    std::vector<platform::ProcessEntry> entries_;
    std::string failure_;
    std::size_t next_ = 0;
  };

  class Ended final : public platform::KilledProcess {
   public:
    explicit Ended(int& waits) : waits_(waits) {}
    Result<void> wait(std::chrono::milliseconds) override {
      ++waits_;
      return {};
    }

   private:
    int& waits_;
  };
};

// One run of the launcher in a temporary folder: a resource folder "app" (no shipped
// catalog, so the stored list stays as the test writes it), the per-user data folders,
// and the real process facility.
struct LauncherRun {
  LauncherRun() : paths(form_paths(root / "app", root / "appdata", root / "home")) {
    std::filesystem::create_directories(paths.BASE_DIR);
    EXPECT_TRUE(create_data_folders(paths).ok());
  }

  // The launcher API object over the stored game list `games_json`, working through
  // `compiler` and `facility` (the fake compiler and the real processes unless given).
  std::unique_ptr<RodivedAvodidodIVE> api(const std::string& games_json,
                                          platform::CSharpCompiler* compiler = nullptr,
                                          platform::ProcessFacility* facility = nullptr) {
    write_file(paths.GAMES_JSON_DEST, games_json);
    return std::make_unique<RodivedAvodidodIVE>(
        paths, Services{facility ? *facility : *processes, network,
                        compiler ? *compiler : fake_compiler, {}});
  }

  // Kills, at the end of the test, every process that bears one of the names the test
  // launched through the system (those are no children of the test).
  ~LauncherRun() {
    platform::ProcessIterator scan = processes->processes([&](const std::string& name) {
      return std::find(owned.begin(), owned.end(), name) != owned.end();
    });
    std::vector<platform::ProcessEntry> leftovers;
    while (const platform::ProcessEntry* process = scan.next()) leftovers.push_back(*process);
    for (const platform::ProcessEntry& process : leftovers) (void)processes->kill(process);
  }

  // A fake game for `exe_name`: a script that reports its working folder and arguments
  // to report(exe_name), then becomes a sleeper of the same name, so that it runs on
  // under that name until killed.
  std::string fake_game(const std::string& exe_name) {
    owned.push_back(exe_name);
    std::string script = root / ("games/" + exe_name);
    std::filesystem::create_directories(root / "games");
    std::string report_path = report(exe_name);
    write_file(script, "#!/bin/sh\n"
                       "{ pwd; echo $#; for a in \"$@\"; do echo \"<$a>\"; done; } > '" +
                           report_path + ".part' && mv '" + report_path + ".part' '" + report_path +
                           "'\n"
                           "exec '" + sleepers.program(exe_name) + "' infinity\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }

  // The report of the fake game for `exe_name`, once it has started ("" if it never does).
  std::string report(const std::string& exe_name) const { return root / ("games/" + exe_name + ".report"); }
  std::string wait_for_report(const std::string& exe_name) const {
    if (!eventually([&] { return std::filesystem::exists(report(exe_name)); })) return "";
    return read_file(report(exe_name));
  }

  // ACTIVE_DIR joined with `exe_name`.
  std::string active(const std::string& exe_name) const { return paths.ACTIVE_DIR + "/" + exe_name; }
  std::string source() const { return paths.BASE_DIR + "/GenericGame.cs"; }

  TempDir root;
  Paths paths;
  std::unique_ptr<platform::ProcessFacility> processes = platform::make_process_facility();
  NoNetwork network;
  FakeCompiler fake_compiler;
  Sleepers sleepers;
  std::vector<std::string> owned;
};

// The names of the entries in `folder`, sorted.
inline std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A stored game list of custom records, one per {name, exe} pair.
inline std::string game_list(const std::vector<std::pair<std::string, std::string>>& games) {
  std::string text = "[";
  for (const auto& [name, exe] : games) {
    if (text.size() > 1) text += ",";
    text += "{\"name\":\"" + name + "\",\"exe\":\"" + exe + "\",\"color\":\"#123456\"}";
  }
  return text + "]";
}

}  // namespace spindrel::testing
