#include "platform/file_bytes.h"

#include <utility>

#include "platform/files.h"

namespace spindrel::platform {

// Windows refuses to replace a file while a view of it is mapped: another launcher's
// write of the file would fail. A file read into memory leaves it free.
Result<FileBytes> FileBytes::open(const std::string& path) {
  Result<std::string> copy = read_whole_file(path);
  if (!copy) return copy.error();
  return FileBytes(std::move(*copy));
}

}  // namespace spindrel::platform
