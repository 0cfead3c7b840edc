#pragma once

#include <string>

#include "json/value.h"
#include "platform/file_lock.h"
#include "support/paths.h"
#include "support/result.h"

namespace spindrel::catalog {

// Reads and parses the game list file at `path`; errors name the file and carry the
// system's text or the parser's (line and column).
Result<json::Value> read_game_list_file(const std::string& path);

// Writes `value` to `path` in the game list file format (json::format_indented) through a
// new file beside it that is renamed into place, so a failure never leaves a cut or
// partial file.
Result<void> write_game_list_file(const std::string& path, const json::Value& value);

// Waits for and takes the data folder's lock on the stored game list, a lock file beside
// it. Every read-modify-write of the stored list (the merge's rewrite, the seeding copy,
// an add) holds it, so launcher processes sharing the data folder never write over one
// another's changes. Not reentrant: a holder must not ask for it again.
Result<platform::FileLock> lock_stored_list(const Paths& paths);

}  // namespace spindrel::catalog
