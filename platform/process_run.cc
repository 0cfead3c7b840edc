#include "platform/process_run.h"

namespace spindrel::platform {

// Every line end as a single line feed, the form the system keeps everywhere: CR LF and
// a lone CR alike.
std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

}  // namespace spindrel::platform
