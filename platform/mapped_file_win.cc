#include "platform/mapped_file.h"

#include "platform/regular_file_win.h"
#include "platform/win32_win.h"

namespace spindrel::platform {

namespace {

Error failure(std::string_view what, const std::string& path, DWORD error = ::GetLastError()) {
  return Error{std::string(what) + " " + path + ": " + system_text_about(error, path)};
}

}  // namespace

Result<MappedFile> MappedFile::open(const std::string& path) {
  Result<RegularFile> opened = open_regular_file(path);
  if (!opened) return opened.error();
  const UniqueHandle& file = opened->handle;
  const std::size_t size = opened->size;
  if (size == 0) return MappedFile(nullptr, 0);  // a mapping of an empty file is refused
  // The view keeps the mapping and the file open once both handles are closed; while it
  // stands, Windows refuses to cut the file shorter.
  UniqueHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return failure("Cannot read", path);
  const void* base = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size);
  if (base == nullptr) return failure("Cannot read", path);
  return MappedFile(base, size);
}

// Windows refuses to cut a mapped file shorter.
bool MappedFile::cut() const { return false; }

void MappedFile::unmap() {
  if (base_ != nullptr) ::UnmapViewOfFile(base_);
  base_ = nullptr;
  size_ = 0;
}

}  // namespace spindrel::platform
