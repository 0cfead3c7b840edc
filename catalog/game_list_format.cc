#include "catalog/game_list_format.h"

namespace spindrel::catalog {

// Placeholder until the format change lands.
Result<json::Value> parse_game_list(std::string_view) { return Error{"not available yet"}; }
std::string format_game_list(const json::Value&) { return "[]"; }
std::string format_compact(const json::Value&) { return "null"; }
Result<json::Value> read_game_list_file(const std::string&) { return Error{"not available yet"}; }
Result<void> write_game_list_file(const std::string&, const json::Value&) {
  return Error{"not available yet"};
}

}  // namespace spindrel::catalog
