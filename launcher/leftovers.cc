#include "launcher/leftovers.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process_liveness.h"
#include "support/writer_names.h"

namespace spindrel {

namespace {

bool is_plain_file(const std::string& path) {
  Result<platform::EntryInfo> entry = platform::examine_entry(path, platform::Links::not_followed);
  return entry && entry->kind == platform::EntryInfo::Kind::file;
}

void remove_leftovers_in(const std::string& folder) {
  Result<std::vector<std::string>> names = platform::folder_entry_names(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    std::optional<std::int64_t> writer = writer_of(name);
    if (!writer || platform::process_exists(*writer)) continue;
    std::string path = platform::join_path(folder, name);
    if (is_plain_file(path)) (void)platform::delete_file(path);
  }
}

}  // namespace

void remove_leftovers(const Paths& paths) {
  for (const std::string* folder : {&paths.APPDATA_DIR, &paths.ACTIVE_DIR, &paths.ASSETS_DIR}) {
    remove_leftovers_in(*folder);
  }
}

}  // namespace spindrel
