#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/browser.h"
#include "platform/files.h"
#include "tests/test_support.h"

namespace spindrel {
namespace {

std::wstring wide(const std::string& text) {
  std::wstring result(text.size(), L'\0');
  result.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                                    static_cast<int>(result.size())));
  return result;
}

std::optional<std::wstring> environment(const wchar_t* name) {
  wchar_t value[32768];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  if (length == 0) return std::nullopt;
  return std::wstring(value, length);
}

// One scratch key per test process: ctest runs the tests of this file side by side.
std::wstring scratch_key() {
  return L"Software\\SpindrelTests\\BrowserLookup-" + std::to_wstring(GetCurrentProcessId());
}
constexpr const wchar_t* kInstallRoots[] = {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"};

// What find_browser reads, made up for one test: the current user's and the machine's
// registry redirected to scratch keys (so the test never sees nor touches the real App
// Paths), and the install roots set to empty folders of a temporary folder.
class BrowserLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (HKEY* key : {&user_, &machine_}) {
      std::wstring name = scratch_key() + (key == &user_ ? L"\\user" : L"\\machine");
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                                nullptr), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    for (const wchar_t* name : kInstallRoots) {
      saved_.emplace_back(name, environment(name));
      std::string folder = root / narrow(name);
      CreateDirectoryW(wide(folder).c_str(), nullptr);
      SetEnvironmentVariableW(name, wide(folder).c_str());
    }
  }

  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(user_);
    RegCloseKey(machine_);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_key().c_str());
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }

  static std::string narrow(const wchar_t* text) {
    std::string result;
    for (; *text; ++text) result += *text == L'(' || *text == L')' ? '_' : static_cast<char>(*text);
    return result;
  }

  // Registers `value` as the App Paths entry of `exe` under `root` (HKEY_CURRENT_USER
  // or HKEY_LOCAL_MACHINE, both redirected).
  void register_app(HKEY root, const wchar_t* exe, const std::wstring& value, DWORD type = REG_SZ) {
    std::wstring key = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), nullptr, type, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))), ERROR_SUCCESS);
  }

  // An empty file at `path` below the temporary folder, with its folders; its full path.
  std::string make_program(const std::string& relative) {
    std::string path = root / relative;
    for (std::size_t at = relative.find('\\'); at != std::string::npos; at = relative.find('\\', at + 1)) {
      CreateDirectoryW(wide(root / relative.substr(0, at)).c_str(), nullptr);
    }
    testing::write_file(path, "MZ");
    return path;
  }

  testing::TempDir root;
  HKEY user_ = nullptr;
  HKEY machine_ = nullptr;
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

TEST_F(BrowserLookup, EdgeFirstThenTheOthersOfTheFamily) {
  std::string chrome = make_program("Chrome\\chrome.exe");
  std::string edge = make_program("Edge\\msedge.exe");
  register_app(HKEY_LOCAL_MACHINE, L"chrome.exe", wide(chrome));
  EXPECT_EQ(*platform::find_browser(), chrome);
  register_app(HKEY_LOCAL_MACHINE, L"msedge.exe", wide(edge));
  EXPECT_EQ(*platform::find_browser(), edge);
}

TEST_F(BrowserLookup, TheUsersEntryQuotedAndWithVariablesBeforeTheMachines) {
  std::string brave = make_program("Brave\\brave.exe");
  std::string machine_brave = make_program("Machine\\brave.exe");
  register_app(HKEY_LOCAL_MACHINE, L"brave.exe", wide(machine_brave));
  SetEnvironmentVariableW(L"SPINDREL_TEST_ROOT", wide(root.path()).c_str());
  register_app(HKEY_CURRENT_USER, L"brave.exe", L"\"%SPINDREL_TEST_ROOT%\\Brave\\brave.exe\"", REG_EXPAND_SZ);
  Result<std::string> found = platform::find_browser();
  SetEnvironmentVariableW(L"SPINDREL_TEST_ROOT", nullptr);
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(*found, brave);
}

TEST_F(BrowserLookup, AnEntryWhoseProgramIsGoneIsPassedBy) {
  std::string vivaldi = make_program("Vivaldi\\vivaldi.exe");
  register_app(HKEY_CURRENT_USER, L"msedge.exe", wide(root / "gone\\msedge.exe"));
  register_app(HKEY_CURRENT_USER, L"vivaldi.exe", wide(vivaldi));
  EXPECT_EQ(*platform::find_browser(), vivaldi);
}

TEST_F(BrowserLookup, TheInstallFoldersWhenNothingIsRegistered) {
  std::string chrome = make_program("LOCALAPPDATA\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(*platform::find_browser(), chrome);
  std::string edge = make_program("ProgramFiles_x86_\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(*platform::find_browser(), edge);
  // A registered browser comes before one that only lies in an install folder.
  std::string brave = make_program("Brave\\brave.exe");
  register_app(HKEY_CURRENT_USER, L"brave.exe", wide(brave));
  EXPECT_EQ(*platform::find_browser(), brave);
}

TEST_F(BrowserLookup, NoneSaysWhatToInstall) {
  Result<std::string> found = platform::find_browser();
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.message().find("Install Microsoft Edge"), std::string::npos) << found.message();
}

TEST(StartBrowser, StartsTheProgramWithItsArgumentsAndWaitsForItsEnd) {
  testing::TempDir root;
  const std::string record = root / "arguments.txt";
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::string cmd;
  for (wchar_t* c = system; *c; ++c) cmd += static_cast<char>(*c);
  cmd += "\\cmd.exe";
  Result<std::unique_ptr<platform::BrowserProcess>> started =
      platform::start_browser(cmd, {"/c", "echo", "started>" + record});
  ASSERT_TRUE(started.ok()) << started.message();
  EXPECT_GT((*started)->id(), 0);
  (*started)->wait();
  EXPECT_EQ(testing::read_file(record).substr(0, 7), "started");

  Result<std::unique_ptr<platform::BrowserProcess>> missing = platform::start_browser(root / "none.exe", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find(root / "none.exe"), std::string::npos) << missing.message();
}

TEST(BrowserSystemArguments, NoneOnWindows) { EXPECT_TRUE(platform::browser_system_arguments().empty()); }

TEST(BrowserWindow, IsTheWindowOnWindows) { EXPECT_TRUE(platform::browser_window_by_default()); }

}  // namespace
}  // namespace spindrel
