#include "catalog/launcher_api.h"

namespace spindrel {

RodivedAvodidodIVE::RodivedAvodidodIVE(const Paths& paths, Services services)
    : paths_(paths), services_(services) {
  get_games();
}

std::optional<json::Object> RodivedAvodidodIVE::find_game(const std::string& lower_exe) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = _exe_map.find(lower_exe);
  if (found == _exe_map.end()) return std::nullopt;
  return *games[found->second].as_object();
}

// Placeholder until the catalog change lands.
json::Value RodivedAvodidodIVE::get_games() { return json::Array{}; }

json::Value RodivedAvodidodIVE::add_custom_game(const json::Value&, const json::Value&,
                                                const json::Value&) {
  return json::Value();
}

}  // namespace spindrel
