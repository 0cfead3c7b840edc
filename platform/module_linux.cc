#include "platform/module.h"

#include <dlfcn.h>

namespace spindrel::platform {

namespace {

std::string last_loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

std::string module_file_name(std::string_view name) { return std::string(name) + ".so"; }

Result<void*> load_module_symbol(const std::string& path, const char* symbol) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Error{"Cannot load " + path + ": " + last_loader_error()};
  dlerror();
  void* address = dlsym(module, symbol);
  if (address == nullptr) {
    return Error{"Cannot find " + std::string(symbol) + " in " + path + ": " + last_loader_error()};
  }
  return address;
}

}  // namespace spindrel::platform
