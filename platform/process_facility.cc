#include "platform/process_facility.h"

namespace spindrel::platform {

Result<void> check_arguments(const std::vector<std::string>& argv) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i].find('\0') != std::string::npos) {
      return Error{"Cannot start " + argv[0] + ": argument " + std::to_string(i) +
                   " holds a NUL character, which no program can receive"};
    }
  }
  return {};
}

}  // namespace spindrel::platform
