#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_iterator.h"
#include "platform/process_proc_linux.h"
#include "tests/test_support.h"

namespace spindrel::platform {
namespace {

using testing::TempDir;
using testing::write_file;

// A folder laid out like /proc, with the processes a test describes.
class FakeProc {
 public:
  // A process folder for `name` in `state` ("comm" and a "stat" line) and, when given, a
  // command line (arguments separated by NUL bytes).
  void add(ProcessId pid, const std::string& name, char state = 'S',
           const std::string* command_line = nullptr) {
    std::string folder = folder_for(pid);
    write_file(folder + "/comm", name + "\n");
    write_file(folder + "/stat", std::to_string(pid) + " (" + name + ") " + state +
                                     " 1 1 1 0 -1 4194304 0 0 0 0\n");
    if (command_line) write_file(folder + "/cmdline", *command_line);
  }

  // A process folder whose files are gone, as when the process ended during the scan.
  void add_vanished(ProcessId pid) { folder_for(pid); }

  // A process whose "stat" is gone, as when it ended after its name was read.
  void add_ending(ProcessId pid, const std::string& name) {
    write_file(folder_for(pid) + "/comm", name + "\n");
  }

  void add_file(const std::string& relative, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(root_ / relative).parent_path());
    write_file(root_ / relative, content);
  }

  // Every process a scan of this folder yields, sorted by id.
  std::vector<ProcessEntry> scan(Result<void>* status = nullptr, NameFilter wanted = {}) const {
    ProcessIterator iterator(make_proc_entry_source(root_.path()), std::move(wanted));
    std::vector<ProcessEntry> found;
    while (const ProcessEntry* entry = iterator.next()) found.push_back(*entry);
    if (status) *status = iterator.status();
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    return found;
  }

  const std::string& root() const { return root_.path(); }

 private:
  std::string folder_for(ProcessId pid) {
    std::string folder = root_ / std::to_string(pid);
    std::filesystem::create_directories(folder);
    return folder;
  }

  TempDir root_;
};

std::vector<std::pair<ProcessId, std::string>> names(const std::vector<ProcessEntry>& entries) {
  std::vector<std::pair<ProcessId, std::string>> pairs;
  for (const ProcessEntry& entry : entries) pairs.emplace_back(entry.pid, entry.name);
  return pairs;
}

TEST(ProcProcessSource, YieldsNamesAndSkipsVanishedZombieAndOtherEntries) {
  FakeProc proc;
  proc.add(10, "sleep");
  proc.add(11, "with blanks (and) parens");
  proc.add_vanished(12);
  proc.add(13, "zombie.exe", 'Z');
  proc.add(14, "dying.exe", 'X');
  proc.add(15, "Game.EXE", 'R');
  proc.add_file("self/stat", "1 (self) S\n");
  proc.add_file("sys/stat", "1 (sys) S\n");
  proc.add_file("uptime", "1.0 2.0\n");

  Result<void> status;
  EXPECT_EQ(names(proc.scan(&status)),
            (std::vector<std::pair<ProcessId, std::string>>{
                {10, "sleep"}, {11, "with blanks (and) parens"}, {15, "Game.EXE"}}));
  EXPECT_TRUE(status.ok());
}

TEST(ProcProcessSource, FifteenByteNameTakesTheFileNameOfTheFirstArgument) {
  struct Case {
    std::string comm;
    std::string command_line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"DisplayFusion.e", std::string("/opt/df/DisplayFusion.exe\0--tray\0", 33), "DisplayFusion.exe"},
      {"DisplayFusion.e", std::string("DisplayFusion.exe\0", 18), "DisplayFusion.exe"},
      {"DisplayFusion.e", std::string("C:\\Games\\DisplayFusion.exe\0", 27), "DisplayFusion.exe"},
      {"A very long gam", std::string("/g/A very long game.exe\0x\0", 26), "A very long game.exe"},
      // An argument that does not continue the cut name leaves it as it is.
      {"DisplayFusion.e", std::string("/usr/bin/python3\0x.py\0", 22), "DisplayFusion.e"},
      {"DisplayFusion.e", "", "DisplayFusion.e"},  // a kernel thread or a process ending
      // A name of exactly 15 bytes is complete when argv[0] says no more.
      {"exactly15bytes.", std::string("/x/exactly15bytes.\0", 19), "exactly15bytes."},
  };
  for (const Case& test : cases) {
    FakeProc proc;
    proc.add(7, test.comm, 'S', &test.command_line);
    EXPECT_EQ(names(proc.scan()), (std::vector<std::pair<ProcessId, std::string>>{{7, test.expected}}))
        << test.comm << " / " << test.command_line;
  }
}

TEST(ProcProcessSource, ShortNameNeverReadsTheCommandLine) {
  FakeProc proc;
  const std::string command_line("/bin/shortened\0", 15);
  proc.add(7, "short", 'S', &command_line);
  EXPECT_EQ(names(proc.scan()), (std::vector<std::pair<ProcessId, std::string>>{{7, "short"}}));
}

TEST(ProcProcessSource, UnreadableNameOrStateCountsAsRefusedAndIsSkipped) {
  FakeProc proc;
  proc.add_file("20/comm", "");
  proc.add_file("21/comm", "no-state.exe\n");
  proc.add_file("21/stat", "21 no parentheses here\n");
  proc.add(22, "fine.exe");
  EXPECT_EQ(names(proc.scan()), (std::vector<std::pair<ProcessId, std::string>>{{22, "fine.exe"}}));
}

TEST(ProcProcessSource, OnlyWantedProcessesAreCheckedForZombies) {
  FakeProc proc;
  proc.add_ending(40, "ending-unwanted.exe");
  proc.add_ending(41, "ending-wanted.exe");
  proc.add(42, "zombie-unwanted.exe", 'Z');
  proc.add(43, "wanted.exe");
  std::vector<std::string> offered;
  auto wanted = [&](const std::string& name) {
    offered.push_back(name);
    return name.find("unwanted") == std::string::npos;
  };
  Result<void> status;
  EXPECT_EQ(names(proc.scan(&status, wanted)),
            (std::vector<std::pair<ProcessId, std::string>>{{43, "wanted.exe"}}));
  EXPECT_TRUE(status.ok()) << status.message();
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"ending-unwanted.exe", "ending-wanted.exe",
                                                "wanted.exe", "zombie-unwanted.exe"}));
}

TEST(ProcProcessSource, MissingFolderEndsTheScanWithAnErrorNamingIt) {
  TempDir root;
  std::string missing = root / "no-proc-here";
  ProcessIterator iterator(make_proc_entry_source(missing));
  EXPECT_EQ(iterator.next(), nullptr);
  ASSERT_FALSE(iterator.status().ok());
  EXPECT_EQ(iterator.status().message(),
            "Cannot list the processes in " + missing + ": No such file or directory");
}

TEST(ProcProcessSource, ReadsOneProcessByIdentifier) {
  FakeProc proc;
  const std::string command_line("/g/Another long game.exe\0", 25);
  proc.add(30, "Another long ga", 'S', &command_line);
  proc.add(31, "zombie.exe", 'Z');

  std::string name;
  Result<EntryStatus> found = read_process_name(proc.root(), 30, name);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, EntryStatus::found);
  EXPECT_EQ(name, "Another long game.exe");

  for (ProcessId pid : {31, 32}) {
    Result<EntryStatus> gone = read_process_name(proc.root(), pid, name);
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, EntryStatus::gone) << pid;
  }
}

TEST(ProcProcessSource, TheRealProcIncludesThisProcess) {
  ProcessIterator iterator(make_proc_entry_source("/proc"));
  bool found_self = false;
  while (const ProcessEntry* entry = iterator.next()) found_self |= entry->pid == ::getpid();
  EXPECT_TRUE(iterator.status().ok());
  EXPECT_TRUE(found_self);
}

TEST(ProcessDetails, GivesTheExecutableWithoutTheDeletedMarkAndTheStartTime) {
  struct Case {
    const char* what;
    const char* link;  // nullptr: no "exe" link, as for another user's process
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a running file", "/games/Star Tug.exe", "/games/Star Tug.exe"},
      {"a file removed or replaced since", "/games/Star Tug.exe (deleted)", "/games/Star Tug.exe"},
      {"no link", nullptr, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    FakeProc proc;
    // Field 22, the start time, 250 ticks after the boot; the name holds ") (".
    proc.add_file("7/stat", "7 (a) (b) S 1 7 7 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 250 9 10\n");
    if (test.link) std::filesystem::create_symlink(test.link, proc.root() + "/7/exe");

    ProcessDetails details = read_process_details(proc.root(), 7);
    EXPECT_EQ(details.executable, test.expected);
    ASSERT_TRUE(details.started.has_value());
    ProcessDetails later = read_process_details(proc.root(), 7);
    EXPECT_EQ(later.started, details.started);
    proc.add_file("7/stat", "7 (a) (b) S 1 7 7 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 350 9 10\n");
    EXPECT_DOUBLE_EQ(*read_process_details(proc.root(), 7).started - *details.started,
                     100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)));
  }
}

TEST(ProcessDetails, AProcessThatIsGoneTellsNothing) {
  FakeProc proc;
  ProcessDetails details = read_process_details(proc.root(), 8);
  EXPECT_EQ(details.executable, "");
  EXPECT_FALSE(details.started.has_value());
}

}  // namespace
}  // namespace spindrel::platform
