#pragma once

#include <string_view>

namespace spindrel::icons {

// True when `bytes` begin with the signature of an image format that a game's window can
// show as its icon: PNG, JPEG, GIF (87a or 89a), WebP, BMP or ICO. Anything else, such as
// the HTML page of a captive portal or an error page sent with status 200, is no icon.
bool looks_like_image(std::string_view bytes);

}  // namespace spindrel::icons
