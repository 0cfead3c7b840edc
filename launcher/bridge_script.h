#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spindrel {

// The script side of the page bridge, the same for every window: it gives the launcher
// page a frozen `window.launcher` with one function per page operation. Each function
// sends the operation's name and its arguments as JSON text through the window's
// transport and returns a Promise of the answer's JSON value, or one rejected with the
// failure's message. `transport` is a script expression whose value is a function
// (operation, argumentsJson) => Promise of the answer's JSON text; it is evaluated once,
// before the page's own script runs. `operations` are plain names (letters and
// underscores).
std::string page_bridge_script(const std::vector<std::string>& operations, std::string_view transport);

}  // namespace spindrel
