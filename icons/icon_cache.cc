#include "catalog/launcher_api.h"

namespace spindrel {

// Placeholders until the icons change lands.
std::optional<std::string> RodivedAvodidodIVE::_get_icon_url(const json::Object&) {
  return std::nullopt;
}
std::optional<std::string> RodivedAvodidodIVE::_cache_icon(const std::string&,
                                                           const json::Object&) {
  return std::nullopt;
}

}  // namespace spindrel
