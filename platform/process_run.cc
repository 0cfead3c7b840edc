#include "platform/process_run.h"

namespace spindrel::platform {

// Windows text mode gives single line feeds; the system keeps the same form everywhere.
std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace spindrel::platform
