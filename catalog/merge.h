#pragma once

#include "support/paths.h"

namespace spindrel::catalog {

// Seeds the stored game list from the shipped catalog when there is none, and replaces
// its catalog records with the shipped ones when their numbers differ, keeping the custom
// records whose exe names the catalog does not hold. Reports nothing: every failure ends
// the merge silently and leaves both files whole.
void update_or_merge_games_json(const Paths& paths);

}  // namespace spindrel::catalog
