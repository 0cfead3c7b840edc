#pragma once

#include <string>
#include <string_view>

namespace spindrel {

// The full Unicode lower-case mapping of UTF-8 text, as exe names are compared
// ("İ" becomes "i̇", a final "Σ" becomes "ς"). ASCII-only text takes a fast path.
// Bytes that are not UTF-8 come back as U+FFFD.
std::string lowercase(std::string_view utf8);

}  // namespace spindrel
