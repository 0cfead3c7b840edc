#include "platform/mapped_file.h"

#include "platform/win32_win.h"

namespace spindrel::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error failure(std::string_view what, const std::string& path, DWORD error = ::GetLastError()) {
  return Error{std::string(what) + " " + path + ": " + system_text_about(error, path)};
}

}  // namespace

Result<MappedFile> MappedFile::open(const std::string& path) {
  // As read_whole_file opens a file: a pipe or a device never waits, a folder opens (with
  // backup semantics) only to be told apart.
  UniqueHandle file(::CreateFileW(to_utf16(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return failure("Cannot open", path + " for reading");
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Error{"Cannot read " + path + ": it is not a regular file (a pipe, a device or a socket)"};
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file.get(), &information)) return failure("Cannot read", path);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error{"Cannot read " + path + ": it is a folder"};
  }
  std::size_t size = (static_cast<std::size_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size == 0) return MappedFile(nullptr, 0);  // a mapping of an empty file is refused
  // The view keeps the mapping and the file open once both handles are closed; while it
  // stands, Windows refuses to cut the file shorter.
  UniqueHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return failure("Cannot read", path);
  const void* base = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size);
  if (base == nullptr) return failure("Cannot read", path);
  return MappedFile(base, size);
}

void MappedFile::unmap() {
  if (base_ != nullptr) ::UnmapViewOfFile(base_);
  base_ = nullptr;
  size_ = 0;
}

}  // namespace spindrel::platform
