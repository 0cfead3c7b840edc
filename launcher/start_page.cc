#include "launcher/start_page.h"

namespace spindrel {

std::string start_page_address(std::string_view index_html_path) {
  std::string address = "file://";
  if (!index_html_path.starts_with('/') && !index_html_path.starts_with('\\')) address += '/';
  for (char c : index_html_path) {
    switch (c) {
      case '\\': address += '/'; break;
      case '#': address += "%23"; break;
      case '?': address += "%3F"; break;
      case '%': address += "%25"; break;
      default: address += c;
    }
  }
  return address;
}

}  // namespace spindrel
