#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace spindrel
