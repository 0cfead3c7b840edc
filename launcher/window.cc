#include "launcher/window.h"

#include <filesystem>
#include <system_error>

#include "launcher/start_page.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "support/fs_path.h"

namespace spindrel {

WindowSettings launcher_window_settings(const Paths& paths, bool automation) {
  WindowSettings settings;
  settings.title = "KELDO Spindrel";
  settings.address = start_page_address(platform::join_path(paths.BASE_DIR, "index.html"));
  settings.width = 960;
  settings.height = 720;
  settings.resizable = true;
  settings.background_color = "#08080c";
  settings.automation = automation;
  return settings;
}

std::vector<std::string> window_module_candidates(const std::string& executable_path) {
  using platform::join_path;
  using platform::parent_folder;
  std::string file = platform::module_file_name(kWindowModuleName);
  std::string folder = parent_folder(executable_path);
  return {join_path(folder, file),
          join_path(join_path(join_path(parent_folder(folder), "lib"), "spindrel"), file)};
}

namespace {

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(fs_path(path), error);
}

Result<WindowModuleEntry> load_window_module() {
  std::string executable = platform::own_executable_path();
  std::vector<std::string> candidates = window_module_candidates(executable);
  for (const std::string& candidate : candidates) {
    if (!file_exists(candidate)) continue;
    Result<void*> entry = platform::load_module_symbol(candidate, kWindowModuleEntry);
    if (!entry) return entry.error();
    return reinterpret_cast<WindowModuleEntry>(*entry);
  }
  return Error{"Cannot open the window: the window module " + candidates.front() +
               " is missing (nor is it in " + platform::parent_folder(candidates.back()) + ")"};
}

}  // namespace

Result<void> run_window(const WindowSettings& settings, PageCalls& calls) {
  Result<WindowModuleEntry> entry = load_window_module();
  if (!entry) return entry.error();
  std::string failure;
  (*entry)(settings, calls, failure);
  if (!failure.empty()) return Error{"Cannot open the window: " + failure};
  return {};
}

}  // namespace spindrel
