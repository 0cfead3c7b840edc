#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd_linux.h"
#include "support/result.h"

namespace spindrel::platform {

// A file opened for reading that is known to be a regular file, and its size.
struct RegularFile {
  UniqueFd descriptor;
  std::size_t size = 0;
};

// Opens `path` for reading as whole-file reads and mappings do: a named pipe never makes
// it wait, and anything but a regular file is an Error naming the path ("Cannot read P:
// it is not a regular file (a pipe, a device or a socket)"). Defined in files_linux.cc.
Result<RegularFile> open_regular_file(const std::string& path);

}  // namespace spindrel::platform
