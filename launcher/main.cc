#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/command_line.h"

int main(int argc, char** argv) {
  // The operations answer their expected failures themselves; what still escapes (memory
  // running out while a list loads) ends the program with one line rather than an abort.
  try {
    return spindrel::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& failure) {
    std::cerr << "spindrel: " << failure.what() << "\n";
    return 1;
  }
}
