// The parts of the test helpers that start programs, for Linux.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/launcher_test_support.h"
#include "tests/test_support.h"

namespace spindrel::testing {

std::string access_denied_text() { return std::strerror(EACCES); }

CommandResult run_spindrel(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const std::string& binary) {
  // Outputs go through files so neither stream can fill up and block the child.
  TempDir capture;
  std::string out_path = capture / "out", err_path = capture / "err";
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = freopen(out_path.c_str(), "w", stdout);
    FILE* err = freopen(err_path.c_str(), "w", stderr);
    if (out == nullptr || err == nullptr) _exit(126);
    for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  CommandResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// Through env(1), which can remove a variable and change the working folder before it
// starts the program.
CommandResult run_program(const std::string& program, const ProgramRun& run,
                          const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (run.working_folder) command.insert(command.end(), {"-C", *run.working_folder});
  command.insert(command.end(), {"-u", "APPDATA"});
  if (run.appdata) command.push_back("APPDATA=" + *run.appdata);
  if (run.home) command.push_back("HOME=" + *run.home);
  if (run.time_limit_seconds) {
    command.insert(command.end(), {"timeout", "--signal=KILL", std::to_string(*run.time_limit_seconds)});
  }
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return run_spindrel(command, {}, "/usr/bin/env");
}

}  // namespace spindrel::testing
