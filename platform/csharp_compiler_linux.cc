#include "platform/csharp_compiler.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/process_fd_linux.h"
#include "platform/process_run.h"

namespace spindrel::platform {

namespace {

// Mono's bundler and what it puts into a bundle beside the program: the runtime's
// configuration and the folder of the framework assemblies the program references.
constexpr const char* kBundler = "/usr/bin/mkbundle";
constexpr const char* kMachineConfig = "/etc/mono/4.5/machine.config";
constexpr const char* kRuntimeConfig = "/etc/mono/config";
constexpr const char* kFrameworkFolder = "/usr/lib/mono/4.5";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class MonoCSharpCompiler final : public CSharpCompiler {
 public:
  explicit MonoCSharpCompiler(std::vector<std::string> candidates)
      : candidates_(std::move(candidates)) {}

  std::string compiler_path() override {
    if (candidates_.empty()) return {};
    for (std::size_t i = 0; i + 1 < candidates_.size(); ++i) {
      if (exists(candidates_[i])) return candidates_[i];
    }
    return candidates_.back();
  }

  Result<CompileOutcome> compile(const std::vector<std::string>& argv,
                                 const std::string& out_path) override {
    Result<ProgramRun> run = run_program(argv);
    if (!run) return run.error();
    if (run->exit_status != 0) return CompileOutcome{run->exit_status, run->standard_error};
    return bundle(out_path);
  }

 private:
  // A Mono assembly starts only through the runtime, whose process would bear the
  // runtime's name. A bundle carries the runtime inside the program's own file, so its
  // process bears that file's name from its first instant.
  static Result<CompileOutcome> bundle(const std::string& assembly) {
    std::string bundled = assembly + ".bundle";
    Result<ProgramRun> run = run_program({kBundler, "--simple", "--machine-config", kMachineConfig,
                                          "--config", kRuntimeConfig, "-L", kFrameworkFolder,
                                          "-o", bundled, assembly});
    if (!run || run->exit_status != 0) {
      (void)delete_file(bundled);
      if (!run) return run.error();
      return CompileOutcome{run->exit_status, run->standard_error};
    }
    if (Result<void> moved = move_file(bundled, assembly); !moved) {
      (void)delete_file(bundled);
      return moved.error();
    }
    return CompileOutcome{0, {}};
  }

  std::vector<std::string> candidates_;
};

}  // namespace

std::unique_ptr<CSharpCompiler> make_csharp_compiler(std::vector<std::string> candidates) {
  return std::make_unique<MonoCSharpCompiler>(std::move(candidates));
}

// Mono's csc where it is installed, else its own compiler mcs; both take the options of
// the .NET Framework compiler.
std::unique_ptr<CSharpCompiler> make_csharp_compiler() {
  return make_csharp_compiler({"/usr/bin/csc", "/usr/bin/mcs"});
}

}  // namespace spindrel::platform
