#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace spindrel::platform {

// The bytes of a whole regular file, mapped read-only into memory instead of copied: a
// read of megabytes then costs neither a copy nor fresh memory that the system must clear
// first, as the pages are those the system already holds for the file.
//
// Only for files that nothing rewrites in place while they are mapped, such as those
// that ship with the program: on Linux a file cut shorter under a mapping stops the
// process at the next read past its new end. Files that others may edit (user data) are
// read with read_whole_file.
class MappedFile {
 public:
  // Maps the regular file at `path` (a symbolic link is followed), with the errors of
  // read_whole_file in files.h: "Cannot open <path> for reading: ...", "Cannot read
  // <path>: ...", and anything but a regular file refused without reading from it.
  static Result<MappedFile> open(const std::string& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Unmaps the file; views of bytes() end with it.
  ~MappedFile();

  // The file's content as it was mapped; empty for an empty file.
  std::string_view bytes() const { return std::string_view(static_cast<const char*>(base_), size_); }

 private:
  MappedFile(const void* base, std::size_t size) : base_(base), size_(size) {}
  // Ends the mapping, if any, and leaves the object empty (per system).
  void unmap();

  const void* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace spindrel::platform
