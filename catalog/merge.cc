#include "catalog/merge.h"

namespace spindrel::catalog {

// Placeholder until the merge change lands.
void update_or_merge_games_json(const Paths&) {}

}  // namespace spindrel::catalog
