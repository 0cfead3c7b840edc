#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace spindrel::platform {

// How a program that ran to its end ended, and what it wrote.
struct ProgramRun {
  int exit_status = 0;  // a program ended by a signal counts as 128 + the signal's number
  std::string standard_output;  // line ends CR LF turned into LF
  std::string standard_error;   // likewise
};

// Runs argv[0] with the arguments argv[1...] (each one argument, unchanged) in the
// caller's working folder and environment, without standard input, and waits for its
// end without a time limit, reading both output streams as they come so neither can
// fill up. An Error when it cannot be started, waited for or read.
Result<ProgramRun> run_program(const std::vector<std::string>& argv);

// `text` with every CR LF turned into a single LF, as a ProgramRun holds its texts.
std::string with_line_feeds(std::string_view text);

}  // namespace spindrel::platform
