#pragma once

#include "platform/process_entry.h"

namespace spindrel::platform {

// The identifier of the calling process, as the system gives it.
ProcessId own_process_id();

// False when no process with identifier `pid` exists now. True while one does, whoever
// owns it and whether or not the caller may examine it, and also when the system cannot
// tell: a caller deciding whether work of that process may be discarded keeps it then.
bool process_exists(ProcessId pid);

}  // namespace spindrel::platform
