#pragma once

#include <cstdint>
#include <string>

namespace spindrel::platform {

// A process identifier as the system gives it.
using ProcessId = std::int64_t;

// One running process as a scan saw it.
struct ProcessEntry {
  ProcessId pid = 0;
  // The process name: the file name of its executable as the system reports it
  // (extension included where the system keeps one), never lower-cased.
  std::string name;
};

}  // namespace spindrel::platform
