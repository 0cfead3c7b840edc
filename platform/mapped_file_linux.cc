#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/unique_fd_linux.h"

namespace spindrel::platform {

namespace {

Error failure(std::string_view what, const std::string& path, int error = errno) {
  return Error{std::string(what) + " " + path + ": " + system_text(error)};
}

}  // namespace

Result<MappedFile> MappedFile::open(const std::string& path) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer; see read_whole_file.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return failure("Cannot open", path + " for reading");
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return failure("Cannot read", path);
  if (S_ISDIR(status.st_mode)) return failure("Cannot read", path, EISDIR);
  if (!S_ISREG(status.st_mode)) {
    return Error{"Cannot read " + path + ": it is not a regular file (a pipe, a device or a socket)"};
  }
  std::size_t size = static_cast<std::size_t>(status.st_size);
  if (size == 0) return MappedFile(nullptr, 0);  // nothing to map; mmap refuses a length of 0
  // MAP_POPULATE maps every page the system holds now in one step, instead of one fault
  // for each page at its first read. The mapping outlives the descriptor.
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), 0);
  if (base == MAP_FAILED) return failure("Cannot read", path);
  return MappedFile(base, size);
}

void MappedFile::unmap() {
  if (base_ != nullptr) ::munmap(const_cast<void*>(base_), size_);
  base_ = nullptr;
  size_ = 0;
}

}  // namespace spindrel::platform
