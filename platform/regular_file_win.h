#pragma once

#include <cstddef>
#include <string>

#include "platform/win32_win.h"
#include "support/result.h"

namespace spindrel::platform {

// A file opened for reading that is known to be a regular file, and its size.
struct RegularFile {
  UniqueHandle handle;
  std::size_t size = 0;
};

// Opens `path` for reading as whole-file reads and mappings do: a named pipe or a device
// never makes it wait, and anything but a regular file is an Error naming the path
// ("Cannot read P: it is a folder"). Defined in files_win.cc.
Result<RegularFile> open_regular_file(const std::string& path);

}  // namespace spindrel::platform
