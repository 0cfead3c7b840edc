#include "platform/environment.h"

#include <shlobj.h>

#include <cwchar>

#include "platform/win32_win.h"

namespace spindrel::platform {

namespace {

// True when the process's environment block holds an entry for `name`, whatever its
// value. Names compare without regard to letter case, as Windows compares them.
bool environment_block_has(const std::wstring& name) {
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return false;
  bool found = false;
  for (const wchar_t* entry = block; *entry != L'\0' && !found; entry += std::wcslen(entry) + 1) {
    // Entries such as "=C:=C:\x" (a drive's current folder) begin with '='.
    const wchar_t* equals = std::wcschr(entry + 1, L'=');
    found = equals != nullptr && static_cast<std::size_t>(equals - entry) == name.size() &&
            ::CompareStringOrdinal(entry, static_cast<int>(name.size()), name.c_str(),
                                   static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
  }
  ::FreeEnvironmentStringsW(block);
  return found;
}

std::optional<std::wstring> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::optional<std::wstring> folder;
  if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  std::wstring wide_name = to_utf16(name);
  std::wstring value(128, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                             static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "absent" and "empty"; the error tells them apart, and where an empty
      // variable reads back as absent (seen under Wine) the block, holding "NAME=", decides.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND && !environment_block_has(wide_name)) {
        return std::nullopt;
      }
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return to_utf8(value);
    }
    value.resize(length);  // the size asked for, its terminating NUL included
  }
}

std::string home_folder() {
  if (std::optional<std::string> profile = environment_variable("USERPROFILE"); profile && !profile->empty()) {
    return *profile;
  }
  if (std::optional<std::wstring> profile = known_folder(FOLDERID_Profile)) return to_utf8(*profile);
  return "C:\\";
}

std::string own_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return to_utf8(path);
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

}  // namespace spindrel::platform
