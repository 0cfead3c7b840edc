#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "launcher/launcher_api.h"
#include "support/result.h"

namespace spindrel {

// The page's whole contract with the system: the six page operations and the read-only
// ones beside them (get_running, get_list_state), by name. The
// window's bridge and the command line both call through here, so the set of reachable
// names and their argument counts are written once.

// The number of arguments the page operation `name` takes, or -1 when `name` is not a
// page operation (underscore names, the constructor and the fields are not).
int page_operation_arity(std::string_view name);

// The names of the page operations, in the order of the contract: the six, then the
// read-only ones.
std::vector<std::string_view> page_operation_names();

// Runs page operation `name` with `args` on `api`. An error for an unknown name, a wrong
// number of arguments, or a failure that escaped the operation (its message).
Result<json::Value> call_page_operation(RodivedAvodidodIVE& api, std::string_view name,
                                        const json::Array& args);

// The same, with the result as compact JSON text (json::format_compact), as the page and
// the command line receive it. get_games is answered with the list's text as it stands
// written (RodivedAvodidodIVE::get_games_json), not through values, and not copied.
Result<std::shared_ptr<const std::string>> answer_page_operation(RodivedAvodidodIVE& api,
                                                                 std::string_view name,
                                                                 const json::Array& args);

}  // namespace spindrel
