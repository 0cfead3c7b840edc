#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace spindrel {

// Paths are UTF-8 text inside the system; these convert only at a file-system call, so
// a Windows build reads the text as UTF-8 rather than as the ANSI code page.
inline std::filesystem::path fs_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_path(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// True when some file-system entry (a file, a folder, anything) stands at `utf8`. The
// test itself never fails: an entry that cannot be examined counts as missing.
inline bool entry_exists(std::string_view utf8) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::status(fs_path(utf8), error)) && !error;
}

}  // namespace spindrel
