#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace spindrel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away. Tests never touch the user's own data.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` joined with `name`.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// The names of the entries in `folder`.
std::set<std::string> folder_entries(const std::string& folder);

// Whole-file helpers for fixtures; they fail the current test on error.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// The system's own text for a refused access, as failures quote it ("Permission denied",
// "Access denied").
std::string access_denied_text();

// The output and exit status of the spindrel program run with `args` and the given
// extra environment ("NAME=value" entries).
struct CommandResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};
CommandResult run_spindrel(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment = {},
                           const std::string& binary = SPINDREL_BINARY);

}  // namespace spindrel::testing
