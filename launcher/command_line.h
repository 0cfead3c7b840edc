#pragma once

#include <string>
#include <vector>

namespace spindrel {

// Runs the program for its command-line arguments (without the program name) and gives
// its exit status: 0 done, 1 start-up or the window failed, 2 a wrong command line.
int run_command_line(const std::vector<std::string>& args);

}  // namespace spindrel
