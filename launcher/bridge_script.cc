#include "launcher/bridge_script.h"

namespace spindrel {

std::string page_bridge_script(const std::vector<std::string>& operations, std::string_view transport) {
  std::string names;
  for (const std::string& name : operations) {
    if (!names.empty()) names += ", ";
    names += "\"" + name + "\"";
  }
  // JSON.parse is taken before the page runs, so the page cannot change what reads the
  // answers; the answers travel as text and are never run as script.
  return "(() => {\n"
         "  const send = " + std::string(transport) + ";\n"
         "  const parse = JSON.parse;\n"
         "  const stringify = JSON.stringify;\n"
         "  const launcher = {};\n"
         "  for (const operation of [" + names + "]) {\n"
         "    launcher[operation] = async (...args) => parse(await send(operation, stringify(args)));\n"
         "  }\n"
         "  Object.defineProperty(window, \"launcher\", { value: Object.freeze(launcher) });\n"
         "})();\n";
}

}  // namespace spindrel
