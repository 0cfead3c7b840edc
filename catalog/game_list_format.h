#pragma once

#include <string>

#include "json/value.h"
#include "support/result.h"

namespace spindrel::catalog {

// Reads and parses the game list file at `path`; errors name the file and carry the
// system's text or the parser's (line and column).
Result<json::Value> read_game_list_file(const std::string& path);

// Writes `value` to `path` in the game list file format (json::format_indented) through a
// new file beside it that is renamed into place, so a failure never leaves a cut or
// partial file.
Result<void> write_game_list_file(const std::string& path, const json::Value& value);

}  // namespace spindrel::catalog
