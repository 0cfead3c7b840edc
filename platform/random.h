#pragma once

#include <cstddef>
#include <string>

#include "support/result.h"

namespace spindrel::platform {

// `count` bytes from the system's cryptographic random source, as raw bytes. An Error
// when the source cannot give them.
Result<std::string> random_bytes(std::size_t count);

}  // namespace spindrel::platform
