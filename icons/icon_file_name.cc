#include "icons/icon_file_name.h"

#include "support/lowercase.h"

namespace spindrel::icons {

namespace {

// `text` with each occurrence of `part` removed, scanning once from the left, so that
// pieces joined by a removal are not looked at again.
std::string without_every(std::string_view text, std::string_view part) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(part, start)) != std::string_view::npos;
       start = found + part.size()) {
    result.append(text.substr(start, found - start));
  }
  result.append(text.substr(start));
  return result;
}

}  // namespace

std::string icon_cache_file_name(std::string_view exe_name) {
  return without_every(lowercase(exe_name), ".exe") + ".png";
}

}  // namespace spindrel::icons
