#pragma once

#include <cstddef>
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

}  // namespace spindrel::catalog
