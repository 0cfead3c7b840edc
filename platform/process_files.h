#pragma once

#include <string>

#include "support/result.h"

namespace spindrel::platform {

// Deletes the file at `path`. Never removes a folder, not even an empty one: a folder at
// the path is an Error and stays.
Result<void> delete_file(const std::string& path);

}  // namespace spindrel::platform
