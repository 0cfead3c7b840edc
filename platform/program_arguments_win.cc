#include "platform/program_arguments.h"

#include "platform/win32_win.h"

// After windows.h, which it builds on.
#include <shellapi.h>

namespace spindrel::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Without the UTF-16 line (no memory for it), the code page's arguments are all there is.
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(to_utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace spindrel::platform
