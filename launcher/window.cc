#include "launcher/window.h"

#include "launcher/start_page.h"
#include "platform/files.h"
#include "platform/module.h"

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
  settings.icon_path = platform::join_path(paths.BASE_DIR, kIconFile);
  settings.min_width = 640;
  settings.min_height = 480;
  return settings;
}

namespace {

Result<WindowModuleEntry> load_window_module() {
  Result<void*> entry = platform::load_program_module_symbol(kWindowModuleName, kWindowModuleEntry);
  if (!entry) return Error{"Cannot open the window: " + entry.message()};
  return reinterpret_cast<WindowModuleEntry>(*entry);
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
