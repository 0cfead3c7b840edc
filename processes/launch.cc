#include "catalog/launcher_api.h"

namespace spindrel {

namespace {
json::Value not_available() {
  json::Object result;
  result.append("success", false);
  result.append("message", "not available yet");
  return result;
}
}  // namespace

// Placeholders until the processes change lands.
json::Value RodivedAvodidodIVE::launch_game(const json::Value&) { return not_available(); }
json::Value RodivedAvodidodIVE::stop_game(const json::Value&) { return not_available(); }
json::Value RodivedAvodidodIVE::stop_all() { return not_available(); }
json::Value RodivedAvodidodIVE::get_status() { return json::Object{}; }

}  // namespace spindrel
