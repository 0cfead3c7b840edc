#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace spindrel::catalog {

// What the merge needs to know of the shipped catalog: how many games it holds.
struct GameListCounts {
  bool is_list = false;   // the top level is an array
  std::size_t games = 0;  // the elements of that array
};

// Reads `text` by every rule of json::parse, with its messages, but builds nothing: a
// scan that only counts, for the merge that compares numbers.
Result<GameListCounts> scan_game_list(std::string_view text);

// What one reading of the stored game list gives: the list as the page receives it, and
// what the merge and the load need to know of it.
struct StoredList {
  // The list in the compact layout (json::format_compact of what json::parse reads).
  std::shared_ptr<const std::string> compact;
  // How many of its records are catalog records (catalog::is_custom_record false), or
  // nothing when it is no array of JSON objects: the merge then leaves both files alone.
  std::optional<std::size_t> catalog_records;
  // Why the list cannot be loaded, if so, in the words of a message about the file:
  // "it holds no JSON array of games", "game N is not a JSON object", "game N has no text
  // \"exe\"" (N counts from 1; the first game at fault).
  std::optional<std::string> problem;
};

// Reads the stored game list `text` by every rule of json::parse, with its messages, and
// gathers what StoredList holds in the same pass. No tree is made of it, unless a record
// repeats a key (a list edited by hand).
Result<StoredList> scan_stored_list(std::string_view text);

}  // namespace spindrel::catalog
