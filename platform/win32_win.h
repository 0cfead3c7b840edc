#pragma once

// What every Windows file of the platform layer shares: text converted between the
// system's UTF-8 and Win32's UTF-16 only at a call, the system's own error texts, and
// handles that close themselves. Header only, so the download module can use it without
// linking the rest of the program.

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace spindrel::platform {

// `utf8` as UTF-16 for a Win32 call. Bytes that are no UTF-8 become U+FFFD.
inline std::wstring to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// UTF-16 text from a Win32 call as UTF-8. A lone surrogate becomes U+FFFD.
inline std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

// Text in code page `code_page` (as programs write to a pipe) as UTF-8.
inline std::string code_page_to_utf8(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  int length = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return to_utf8(wide);
}

// The system's text for error `error` ("The system cannot find the file specified"),
// without the final full stop and line break, so it can end a sentence of ours. Errors
// that only a library knows (WinHTTP's) are looked up in `library` when it is given.
inline std::string system_text(DWORD error, HMODULE library = nullptr) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (library != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0) | FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD length = ::FormatMessageW(flags, library, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? to_utf8(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(error);
  return text;
}

// The system's text for error `error` about the file `subject`: some texts hold a place
// for it ("%1 is not a valid Win32 application").
inline std::string system_text_about(DWORD error, std::string_view subject) {
  std::string text = system_text(error);
  if (std::size_t place = text.find("%1"); place != std::string::npos) text.replace(place, 2, subject);
  return text;
}

// A handle closed when the object goes away. Empty is null; the failure value of
// CreateFileW and CreateToolhelp32Snapshot (INVALID_HANDLE_VALUE) is stored as null too,
// so `valid()` means the same whichever call made it.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) { reset(handle); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
  // Gives up the handle without closing it.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }
  // Closes now and says whether the system reported an error (GetLastError tells which):
  // a failed close can be the first sign that written bytes did not reach the disk.
  bool close_checked() { return ::CloseHandle(std::exchange(handle_, nullptr)) != 0; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace spindrel::platform
