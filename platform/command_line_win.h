#pragma once

#include <string>
#include <vector>

namespace spindrel::platform {

// The command line that makes a Windows program see `argv` as its arguments, each element
// one argument unchanged (empty ones, blanks, tabs, quotes and backslashes included), by
// the rules the C runtime and CommandLineToArgvW read it with. The program's path,
// argv[0], is always quoted and never escaped: those rules read it up to the next quote
// without escapes, and a Windows path holds no quote.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace spindrel::platform
