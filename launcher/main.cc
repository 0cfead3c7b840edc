#include <string>
#include <vector>

#include "launcher/command_line.h"

int main(int argc, char** argv) {
  return spindrel::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
