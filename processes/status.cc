#include <mutex>

#include "catalog/launcher_api.h"
#include "platform/process_facility.h"
#include "support/lowercase.h"

namespace spindrel {

json::Value RodivedAvodidodIVE::get_status() {
  json::Object running;
  platform::ProcessIterator scan = services_.processes.processes([this](const std::string& name) {
    std::string lower_name = lowercase(name);
    std::lock_guard<std::mutex> guard(lock_);
    return _exe_map.contains(lower_name);
  });
  while (const platform::ProcessEntry* process = scan.next()) {
    // A later process of the same name takes over the id; the key keeps its place.
    running.set(lowercase(process->name), json::Value::integer(process->pid));
  }
  // A scan that fails ends there; what it gathered is the answer.
  return running;
}

}  // namespace spindrel
