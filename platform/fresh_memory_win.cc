#include "platform/fresh_memory.h"

namespace spindrel::platform {

// Windows maps fresh pages as they are touched, and grants large pages only to accounts
// that hold the lock-memory privilege, which users do not: there is nothing to ready.
void prepare_fresh_memory(char*, std::size_t) {}

}  // namespace spindrel::platform
