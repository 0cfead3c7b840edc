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
// Another program may cut the file shorter while it is mapped: Windows refuses to; on
// Linux a read past the new end would stop the process (a bus error), so the mapping's
// pages from there on read as zero bytes instead, and cut() tells. What was made of the
// bytes is then not the file's. On Windows a mapping keeps other programs from replacing
// the file, so files that others may replace (user data) are read through FileBytes
// (file_bytes.h).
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

  // True once a read of bytes() found the file cut shorter than the mapping (Linux only;
  // see above). Any thread may ask while another reads.
  bool cut() const;

 private:
  MappedFile(const void* base, std::size_t size, int guard = -1) : base_(base), size_(size), guard_(guard) {}
  // Ends the mapping, if any, and leaves the object empty (per system).
  void unmap();

  const void* base_ = nullptr;
  std::size_t size_ = 0;
  int guard_ = -1;  // what watches the mapping for a file cut shorter (Linux), if anything
};

}  // namespace spindrel::platform
