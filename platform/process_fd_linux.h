#pragma once

#include <cerrno>

#include "platform/unique_fd_linux.h"

namespace spindrel::platform {

// True for the two ways a process can have ended while it is examined.
inline bool means_gone(int error) { return error == ENOENT || error == ESRCH; }

// True for the two ways the system refuses a process's details or a signal to it.
inline bool means_refused(int error) { return error == EACCES || error == EPERM; }

}  // namespace spindrel::platform
