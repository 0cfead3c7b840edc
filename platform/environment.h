#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace spindrel::platform {

// The value of environment variable `name`, or nothing when it is absent (an empty value
// is present).
std::optional<std::string> environment_variable(const char* name);

// The current user's home folder.
std::string home_folder();

// The absolute path of the running program's own executable file.
std::string own_executable_path();

// `folder` and `name` joined behind one path separator, not doubled when `folder` ends
// in one. An empty `folder` gives `name` alone.
std::string join_path(std::string_view folder, std::string_view name);

// The folder part of `path` (everything before its last separator).
std::string parent_folder(std::string_view path);

}  // namespace spindrel::platform
