#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace spindrel::platform {

// The whole content of the file at `path`. The error names the file and carries the
// system's text ("Cannot open /x/games.json for reading: No such file or directory").
Result<std::string> read_whole_file(const std::string& path);

// Puts `bytes` in place of the file at `path` so that a failure at any point leaves the
// old file whole: the bytes go to a new file beside it (same folder, unique name) that is
// flushed to disk and then renamed over `path`. On failure that new file is removed; none
// is ever left behind. A rewritten file keeps its permission bits, and a read-only file
// (no write permission at all) is refused as opening it for writing would be; a new file
// gets the permissions that creating it would give. A symbolic link at `path` is followed
// and the file it leads to is replaced.
Result<void> replace_file_contents(const std::string& path, std::string_view bytes);

// Copies the file `source` to `destination` byte for byte, through a new file beside
// `destination` that is renamed into place, so `destination` is never seen partial. The
// copy keeps the source's permission bits (a read-only source gives a read-only copy) and
// its access and modification times to the nanosecond. An existing `destination` is
// replaced.
Result<void> copy_file_keeping_times(const std::string& source, const std::string& destination);

}  // namespace spindrel::platform
