#include "platform/process_files.h"

#include <unistd.h>

#include <cerrno>

#include "platform/process_fd_linux.h"

namespace spindrel::platform {

Result<void> delete_file(const std::string& path) {
  // unlink never removes a folder, whatever stands at the path when it runs.
  if (::unlink(path.c_str()) != 0) return Error{"Cannot delete " + path + ": " + system_text(errno)};
  return {};
}

}  // namespace spindrel::platform
