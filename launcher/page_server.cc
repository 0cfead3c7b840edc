#include "launcher/page_server.h"

#include "platform/module.h"

namespace spindrel {

Result<std::unique_ptr<PageServer>> start_page_server(const PageServerSettings& settings, PageCalls& calls) {
  Result<void*> entry = platform::load_program_module_symbol(kPageServerModuleName, kPageServerModuleEntry);
  if (!entry) return Error{"Cannot start the page server: " + entry.message()};
  std::string failure;
  PageServer* server = reinterpret_cast<PageServerModuleEntry>(*entry)(settings, calls, failure);
  if (server == nullptr) return Error{"Cannot start the page server: " + failure};
  return std::unique_ptr<PageServer>(server);
}

}  // namespace spindrel
