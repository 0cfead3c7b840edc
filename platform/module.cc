#include "platform/module.h"

#include "platform/environment.h"
#include "platform/files.h"

namespace spindrel::platform {

std::vector<std::string> program_module_candidates(std::string_view name,
                                                   const std::string& executable_path) {
  std::string file = module_file_name(name);
  std::string folder = parent_folder(executable_path);
  return {join_path(folder, file),
          join_path(join_path(join_path(parent_folder(folder), "lib"), "spindrel"), file)};
}

Result<void*> load_program_module_symbol(std::string_view name, const char* symbol) {
  std::vector<std::string> candidates =
      program_module_candidates(name, own_executable_path());
  for (const std::string& candidate : candidates) {
    Result<EntryInfo> entry = examine_entry(candidate);
    if (!entry || entry->kind != EntryInfo::Kind::file) continue;
    return load_module_symbol(candidate, symbol);
  }
  return Error{"the module " + candidates.front() + " is missing (nor is it in " +
               parent_folder(candidates.back()) + ")"};
}

}  // namespace spindrel::platform
