#include "platform/process_files.h"

#include "platform/win32_win.h"

namespace spindrel::platform {

Result<void> delete_file(const std::string& path) {
  // DeleteFileW never removes a folder, whatever stands at the path when it runs.
  if (!::DeleteFileW(to_utf16(path).c_str())) {
    return Error{"Cannot delete " + path + ": " + system_text(::GetLastError())};
  }
  return {};
}

}  // namespace spindrel::platform
