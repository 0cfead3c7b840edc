#pragma once

#include <memory>
#include <optional>
#include <string>

#include "catalog/game_list_scan.h"
#include "json/value.h"
#include "platform/file_lock.h"
#include "platform/files.h"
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

// The two reads below give what a version of a file held when it was read before in this
// process, instead of reading it again: a version is the file's stamp (its identity, size
// and modification time), and only versions modified some seconds before they were read
// count, since a file system's clock may not tell apart two writes closer together. Any
// change made to the file from outside is a new version, read at the next call. Both may
// be called from any thread.

// The stored game list at `path` as scan_stored_list reads it, with the errors of
// read_game_list_file. A version read before gives the same StoredList. The file is read
// through platform::FileBytes (mapped on Linux), and read again when it was cut shorter
// while it was read.
Result<std::shared_ptr<const StoredList>> read_stored_list(const std::string& path);

// The counts of the game list file at `path` (scan_game_list), with the errors of
// read_game_list_file. The file is mapped while it is scanned (platform::MappedFile), and
// read again when it was cut shorter meanwhile: for the shipped catalog, which nothing
// replaces while the launcher runs (on Windows a mapped file cannot be replaced).
Result<GameListCounts> count_game_list_file(const std::string& path);

// The stamp of the file at `path` when it tells this version of the file from every
// later one: taken some seconds after the file's modification time, as the reads above
// require. Nothing for a file modified just now, or one that cannot be examined.
std::optional<platform::FileStamp> settled_stamp(const std::string& path);

// The counts of the file at `path` when its version was counted before, without reading
// it; else nothing.
std::optional<GameListCounts> counted_before(const std::string& path);

}  // namespace spindrel::catalog
