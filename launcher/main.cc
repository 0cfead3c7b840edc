#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  // The operations answer their expected failures themselves; what still escapes (memory
  // running out while a list loads) ends the program with one line rather than an abort.
  try {
    return spindrel::run_command_line(spindrel::platform::program_arguments(argc, argv));
  } catch (const std::exception& failure) {
    std::cerr << "spindrel: " << failure.what() << "\n";
    return 1;
  }
}
