#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/mapped_file.h"
#include "support/result.h"

namespace spindrel::platform {

// The bytes of a whole regular file for one reading, held in the cheapest way the system
// allows for a file that other programs may rewrite, replace or cut shorter meanwhile
// (user data): on Linux a mapping (MappedFile), on Windows a copy read into memory, as a
// mapping there keeps others from replacing the file.
class FileBytes {
 public:
  // Opens the regular file at `path`, with the errors of read_whole_file (files.h).
  static Result<FileBytes> open(const std::string& path);

  std::string_view bytes() const { return mapped_ ? mapped_->bytes() : std::string_view(copy_); }

  // True once a read of bytes() found the file cut shorter (MappedFile::cut): what was made
  // of the bytes is not the file's, and the file is to be read again.
  bool cut() const { return mapped_ && mapped_->cut(); }

 private:
  explicit FileBytes(MappedFile mapped) : mapped_(std::move(mapped)) {}
  explicit FileBytes(std::string copy) : copy_(std::move(copy)) {}

  std::optional<MappedFile> mapped_;
  std::string copy_;
};

}  // namespace spindrel::platform
