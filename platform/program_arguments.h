#pragma once

#include <string>
#include <vector>

namespace spindrel::platform {

// The arguments the program was started with, after its own name, as UTF-8 text. `argc`
// and `argv` are main's. Linux hands them over as they came; Windows hands main its
// arguments in the ANSI code page, which cannot hold every name, so there they are read
// again from the program's UTF-16 command line.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace spindrel::platform
