#pragma once

#include <string>
#include <string_view>

namespace spindrel {

// The address the window opens: "file://" and the path of the launcher page with every
// backslash turned into "/", behind one more "/" when the path does not begin with one
// (a Windows path such as C:\app\index.html gives file:///C:/app/index.html). "#", "?"
// and "%" are percent-encoded, since they would otherwise end the path or start an
// escape; every other character, the blank included, stays as it is.
std::string start_page_address(std::string_view index_html_path);

}  // namespace spindrel
