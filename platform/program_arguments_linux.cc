#include "platform/program_arguments.h"

namespace spindrel::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace spindrel::platform
