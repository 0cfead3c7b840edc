#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace spindrel::platform {

// The file name this system gives a loadable module called `name` ("name.so", "name.dll").
std::string module_file_name(std::string_view name);

// Loads the module at `path` for the rest of the run (it is never unloaded) and gives the
// address of its exported `symbol`. The error names the file and carries the system's
// own explanation.
Result<void*> load_module_symbol(const std::string& path, const char* symbol);

}  // namespace spindrel::platform
