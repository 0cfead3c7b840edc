#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "tests/test_support.h"

namespace spindrel {
namespace {

// PATH set for one test, and set back after it.
class PathFor {
 public:
  explicit PathFor(const std::string& path) : saved_(platform::environment_variable("PATH")) {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathFor() {
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> saved_;
};

void make_program(const std::string& path, mode_t mode = 0755) {
  testing::write_file(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), mode);
}

TEST(FindBrowser, TakesTheFirstOfTheFamilyOnPath) {
  testing::TempDir root;
  const std::string first = root / "first", second = root / "second";
  ::mkdir(first.c_str(), 0755);
  ::mkdir(second.c_str(), 0755);
  make_program(platform::join_path(second, "google-chrome"));
  make_program(platform::join_path(first, "chromium"), 0644);  // not executable: passed by
  ::mkdir(platform::join_path(second, "chromium-browser").c_str(), 0755);  // a folder: passed by
  PathFor path(":" + first + "::" + second + ":");
  EXPECT_EQ(*platform::find_browser(), platform::join_path(second, "google-chrome"));

  // A name earlier in the family wins over a folder earlier on PATH.
  make_program(platform::join_path(second, "chromium"));
  make_program(platform::join_path(first, "brave-browser"));
  EXPECT_EQ(*platform::find_browser(), platform::join_path(second, "chromium"));
}

TEST(FindBrowser, NoneSaysWhatWasLookedForAndWhatToInstall) {
  testing::TempDir root;
  PathFor path(root.path());
  Result<std::string> found = platform::find_browser();
  ASSERT_FALSE(found.ok());
  for (const char* text : {"PATH", "chromium", "google-chrome", "microsoft-edge", "apt install chromium"}) {
    EXPECT_NE(found.message().find(text), std::string::npos) << text << ": " << found.message();
  }
}

TEST(BrowserWindow, IsChosenOnLinuxOnlyOnRequest) { EXPECT_FALSE(platform::browser_window_by_default()); }

TEST(BrowserSystemArguments, WithoutTheSandboxOnlyForRoot) {
  std::vector<std::string> expected;
  if (::geteuid() == 0) expected = {"--no-sandbox", "--test-type"};
  EXPECT_EQ(platform::browser_system_arguments(), expected);
}

TEST(StartBrowser, StartsTheProgramWithItsArgumentsAndWaitsForItsEnd) {
  testing::TempDir root;
  const std::string program = root / "browser", record = root / "arguments";
  testing::write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$1\"\n");
  ::chmod(program.c_str(), 0755);
  Result<std::unique_ptr<platform::BrowserProcess>> started =
      platform::start_browser(program, {record, "--app=http://127.0.0.1:1/x/", "with blank", ""});
  ASSERT_TRUE(started.ok()) << started.message();
  EXPECT_GT((*started)->id(), 0);
  (*started)->wait();
  EXPECT_EQ(testing::read_file(record), record + "\n--app=http://127.0.0.1:1/x/\nwith blank\n\n");

  Result<std::unique_ptr<platform::BrowserProcess>> missing = platform::start_browser(root / "none", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find(root / "none"), std::string::npos) << missing.message();
}

}  // namespace
}  // namespace spindrel
