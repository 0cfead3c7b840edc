#pragma once

#include <string>
#include <string_view>

namespace spindrel::icons {

// `text` with every UTF-8 byte that is not an ASCII letter, an ASCII digit or one of
// "_.-~/" written as "%" and two upper-case hexadecimal digits: "AC/DC: 50%" becomes
// "AC/DC%3A%2050%25". A space is always "%20", never "+".
std::string percent_encode(std::string_view text);

}  // namespace spindrel::icons
