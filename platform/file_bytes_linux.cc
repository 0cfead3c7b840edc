#include "platform/file_bytes.h"

#include <utility>

namespace spindrel::platform {

// A mapping costs neither a copy nor fresh memory, and a file cut shorter under it never
// stops the process (MappedFile).
Result<FileBytes> FileBytes::open(const std::string& path) {
  Result<MappedFile> mapped = MappedFile::open(path);
  if (!mapped) return mapped.error();
  return FileBytes(std::move(*mapped));
}

}  // namespace spindrel::platform
