#pragma once

#include <optional>
#include <string>

namespace spindrel::platform {

// The value of environment variable `name`, or nothing when it is absent (an empty value
// is present).
std::optional<std::string> environment_variable(const char* name);

// The current user's home folder.
std::string home_folder();

// The absolute path of the running program's own executable file.
std::string own_executable_path();

}  // namespace spindrel::platform
