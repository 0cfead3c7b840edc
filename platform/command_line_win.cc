#include "platform/command_line_win.h"

namespace spindrel::platform {

namespace {

// `argument` as one argument of a command line: as it is when it needs no quotes,
// otherwise quoted, with each quote escaped and every backslash doubled that stands before
// a quote (its own or the closing one).
void append_argument(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      line += '"' + argv[0] + '"';
    } else {
      line += ' ';
      append_argument(line, argv[i]);
    }
  }
  return line;
}

}  // namespace spindrel::platform
