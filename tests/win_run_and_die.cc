// Runs its arguments as a program to its end with run_program, on a thread of its own,
// and is ended by force one and a half seconds later, as a launcher that dies mid-build. For the
// Windows platform tests, which look whether the program it ran outlived it.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/process_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> program(argv + 1, argv + argc);
  std::thread([program] { (void)spindrel::platform::run_program(program); }).detach();
  ::Sleep(1500);
  ::TerminateProcess(::GetCurrentProcess(), 9);
  return 0;
}
