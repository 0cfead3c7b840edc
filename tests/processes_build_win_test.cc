// The build step on Windows, through the system's compiler class with a stand-in for
// csc.exe (tests/stand_in_csc.cc; no .NET runs under Wine): the program appears whole at
// its place, a compile error carries what csc writes on standard output, and a failed
// build leaves the old program and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/csharp_compiler.h"
#include "platform/files.h"
#include "processes/build.h"
#include "tests/test_support.h"

namespace spindrel {
namespace {

using testing::folder_entries;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kGameSource = std::string(SPINDREL_SOURCE_DIR) + "/resources/GenericGame.cs";

class WindowsBuild : public ::testing::Test {
 protected:
  TempDir folder;
  std::unique_ptr<platform::CSharpCompiler> compiler =
      platform::make_csharp_compiler({SPINDREL_STAND_IN_CSC});
  std::string exe = folder / "Star Tug-Win64-Shipping.exe";
};

TEST_F(WindowsBuild, PutsTheProgramTheCompilerWroteInPlaceAndNothingElse) {
  ASSERT_TRUE(processes::needs_build(exe, kGameSource).value());

  Result<void> built = processes::build_game(*compiler, exe, kGameSource);

  ASSERT_TRUE(built.ok()) << built.message();
  EXPECT_EQ(read_file(exe), read_file(SPINDREL_STAND_IN_CSC));
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{"Star Tug-Win64-Shipping.exe"});
}

// csc.exe writes its diagnostics on standard output: they are what the answer carries.
TEST_F(WindowsBuild, ACompileErrorCarriesTheCompilersOutputAndKeepsTheOldProgram) {
  const std::string source = folder / "GenericGame.cs";
  write_file(source, "#error broken\r\n");
  write_file(exe, "the program of an earlier build");

  Result<void> built = processes::build_game(*compiler, exe, source);

  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.message(),
            "Compile error: " + source + "(1,8): error CS1029: #error: 'stand-in compile error'\n");
  EXPECT_EQ(read_file(exe), "the program of an earlier build");
  EXPECT_EQ(folder_entries(folder.path()),
            (std::set<std::string>{"GenericGame.cs", "Star Tug-Win64-Shipping.exe"}));
}

TEST_F(WindowsBuild, AMissingSourceOrCompilerIsNamed) {
  Result<void> no_source = processes::build_game(*compiler, exe, folder / "GenericGame.cs");
  ASSERT_FALSE(no_source.ok());
  EXPECT_EQ(no_source.message(), "GenericGame.cs missing. Cannot compile.");

  const std::string missing = folder / "csc.exe";
  auto no_compiler = platform::make_csharp_compiler({missing});
  Result<void> not_started = processes::build_game(*no_compiler, exe, kGameSource);
  ASSERT_FALSE(not_started.ok());
  EXPECT_EQ(not_started.message().rfind("Failed to compile: ", 0), 0u) << not_started.message();
  EXPECT_NE(not_started.message().find(missing), std::string::npos) << not_started.message();
  EXPECT_TRUE(folder_entries(folder.path()).empty());
}

}  // namespace
}  // namespace spindrel
