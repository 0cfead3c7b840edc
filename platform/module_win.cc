#include "platform/module.h"

#include "platform/win32_win.h"

namespace spindrel::platform {

std::string module_file_name(std::string_view name) { return std::string(name) + ".dll"; }

Result<void*> load_module_symbol(const std::string& path, const char* symbol) {
  // The libraries the module itself needs are looked for beside it first, not beside the
  // program or in the working folder.
  HMODULE module = ::LoadLibraryExW(to_utf16(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return Error{"Cannot load " + path + ": " + system_text(::GetLastError())};
  FARPROC address = ::GetProcAddress(module, symbol);
  if (address == nullptr) {
    return Error{"Cannot find " + std::string(symbol) + " in " + path + ": " + system_text(::GetLastError())};
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace spindrel::platform
