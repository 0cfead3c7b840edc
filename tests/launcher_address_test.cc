#include <gtest/gtest.h>

#include "launcher/start_page.h"
#include "launcher/startup.h"
#include "launcher/window.h"
#include "platform/module.h"

namespace spindrel {
namespace {

TEST(StartPageAddress, IsTheFileAddressOfThePageWithOnlyAddressBreakersEncoded) {
  struct Case {
    const char* path;
    const char* address;
  } cases[] = {
      {"/opt/spindrel/index.html", "file:///opt/spindrel/index.html"},
      {"/home/ann/My Games/index.html", "file:///home/ann/My Games/index.html"},
      {"/srv/caf\xC3\xA9/index.html", "file:///srv/caf\xC3\xA9/index.html"},
      {"/srv/build#2/index.html", "file:///srv/build%232/index.html"},
      {"/srv/100%/index.html", "file:///srv/100%25/index.html"},
      {"/srv/what?/index.html", "file:///srv/what%3F/index.html"},
      {"/srv/%23#?/index.html", "file:///srv/%2523%23%3F/index.html"},
      {"/srv/a&b=c;d'e/index.html", "file:///srv/a&b=c;d'e/index.html"},
      {"C:\\Users\\user\\app\\index.html", "file:///C:/Users/user/app/index.html"},
      {"C:\\Program Files\\app\\index.html", "file:///C:/Program Files/app/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(start_page_address(c.path), c.address) << c.path;
}

TEST(StartPageAddress, WindowOpensOnTheLauncherPageOfTheResourceFolder) {
  Paths paths = form_paths("/opt/My Apps/spindrel", "/home/ann/.data", "/home/ann");
  WindowSettings settings = launcher_window_settings(paths, false);
  EXPECT_EQ(settings.address, "file:///opt/My Apps/spindrel/index.html");
  EXPECT_FALSE(settings.automation);
  EXPECT_TRUE(launcher_window_settings(paths, true).automation);
}

TEST(ProgramModule, IsLookedForBesideTheProgramThenInItsInstalledLibraryFolder) {
  std::string file = platform::module_file_name("spindrel_window");
  std::vector<std::string> candidates = platform::program_module_candidates("spindrel_window", "/usr/local/bin/spindrel");
  EXPECT_EQ(candidates, (std::vector<std::string>{"/usr/local/bin/" + file,
                                                  "/usr/local/lib/spindrel/" + file}));
}

}  // namespace
}  // namespace spindrel
