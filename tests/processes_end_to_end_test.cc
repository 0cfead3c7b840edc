#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "platform/process_run.h"
#include "support/lowercase.h"
#include "tests/processes_test_helpers.h"
#include "tests/test_support.h"

namespace spindrel {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::run_spindrel;
using testing::TempDir;
using testing::unique_process_name;
using testing::write_file;

// An X server of its own on a display number that it picks itself, for one test.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    server_ = ::fork();
    if (server_ == 0) {
      ::close(ready[0]);
      int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      std::string fd = std::to_string(ready[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "800x600x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    // The server writes its display number once it accepts clients.
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number_ += c;
    ::close(ready[0]);
  }
  ~VirtualDisplay() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

  // ":N", or empty text when no server could be started.
  std::string name() const { return number_.empty() ? "" : ":" + number_; }

 private:
  pid_t server_ = -1;
  std::string number_;
};

std::string json_text(const std::string& text) { return json::format_compact(json::Value(text)); }

TEST(GamesEndToEnd, ACustomGameBuiltByMonoShowsItsWindowRunsAndStops) {
  if (!fs::exists("/usr/bin/mcs") || !fs::exists("/usr/bin/mkbundle")) GTEST_SKIP() << "no Mono";
  VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb cannot be started";

  TempDir root;
  const std::string title = "Star Tug " + unique_process_name("");
  const std::string exe = unique_process_name(" Star Tug.exe");
  json::Object record;
  record.append("name", title);
  record.append("exe", exe);
  record.append("steamId", nullptr);
  record.append("icon", nullptr);
  record.append("color", "#ff8800");
  const std::string data = root / "appdata/Zephlor";
  fs::create_directories(data);
  write_file(data + "/games.json", json::format_indented(json::Array{record}));
  // No icon service is reachable, so the game shows its placeholder.
  const std::vector<std::string> environment = {"APPDATA=" + (root / "appdata"),
                                                "DISPLAY=" + display.name(),
                                                "SPINDREL_STEAM_HOST=127.0.0.1:9",
                                                "SPINDREL_BING_HOST=127.0.0.1:9"};
  auto call = [&](const std::vector<std::string>& args) {
    std::vector<std::string> command = {"call"};
    command.insert(command.end(), args.begin(), args.end());
    testing::CommandResult result = run_spindrel(command, environment);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  };
  const std::string executable = data + "/active_games/" + exe;

  EXPECT_EQ(call({"launch_game", json_text(exe)}), R"({"success":true,"exe":)" + json_text(exe) + "}\n");
  EXPECT_TRUE(fs::exists(executable));
  EXPECT_NE(call({"get_status"}).find(json_text(lowercase(exe)) + ":"), std::string::npos);

  EXPECT_TRUE(eventually([&] {
    Result<platform::ProgramRun> search = platform::run_program(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "xdotool", "search", "--name", title});
    return search.ok() && search->exit_status == 0;
  })) << "no window titled " << title;

  EXPECT_EQ(call({"stop_game", json_text(exe)}), R"({"success":true,"exe":)" + json_text(exe) + "}\n");
  EXPECT_FALSE(fs::exists(executable));
  EXPECT_EQ(call({"get_status"}).find(json_text(lowercase(exe))), std::string::npos);
}

}  // namespace
}  // namespace spindrel
