#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

// Marks a function of a module that the program finds by name with load_module_symbol:
// unmangled, and visible outside the module, whose other symbols stay hidden.
#if defined(_WIN32)
#define SPINDREL_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define SPINDREL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace spindrel::platform {

// The program keeps what only some runs need (the window toolkit, the download library)
// in modules of its own, loaded at first use, so that the command line pays for neither.

// The file name this system gives a loadable module called `name` ("name.so", "name.dll").
std::string module_file_name(std::string_view name);

// Where the program at `executable_path` looks for its module `name`, in this order:
// beside the executable, then in `<prefix>/lib/spindrel` for a program installed in
// `<prefix>/bin`.
std::vector<std::string> program_module_candidates(std::string_view name,
                                                   const std::string& executable_path);

// Loads the module at `path` for the rest of the run (it is never unloaded) and gives the
// address of its exported `symbol`. The error names the file and carries the system's
// own explanation.
Result<void*> load_module_symbol(const std::string& path, const char* symbol);

// Loads this program's own module `name` from the first of its candidate places that
// holds it, and gives the address of `symbol`. The error names the module's places when
// none holds it.
Result<void*> load_program_module_symbol(std::string_view name, const char* symbol);

}  // namespace spindrel::platform
