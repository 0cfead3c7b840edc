#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "catalog/launcher_api.h"
#include "json/value.h"

namespace spindrel {

// The one class the launcher API object lets at its fields and private operations, for
// tests. Every test file that needs them includes this header: a second definition of
// the class elsewhere in the test program would break the one-definition rule, so
// extend this one instead.
class RodivedAvodidodIVETest {
 public:
  static const json::Array& games(const RodivedAvodidodIVE& api) { return api.games; }

  static const std::unordered_map<std::string, std::size_t>& exe_map(const RodivedAvodidodIVE& api) {
    return api._exe_map;
  }

  static std::optional<json::Object> find_game(RodivedAvodidodIVE& api, const std::string& lower_exe) {
    return api.find_game(lower_exe);
  }

  // Icons: the address choice and the icon cache.
  static Result<std::optional<std::string>> get_icon_url(RodivedAvodidodIVE& api, const json::Object& game) {
    return api._get_icon_url(game);
  }

  static std::optional<std::string> cache_icon(RodivedAvodidodIVE& api, const std::string& exe_name,
                                               const json::Object& game) {
    return api._cache_icon(exe_name, game);
  }
};

}  // namespace spindrel
