#include "platform/process_liveness.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace spindrel::platform {

ProcessId own_process_id() { return ::getpid(); }

bool process_exists(ProcessId pid) {
  // Identifiers at or below 0 name process groups for kill(); no single process has one.
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  // Signal 0 only asks; EPERM means a process exists that belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace spindrel::platform
