#pragma once

#include <string>
#include <string_view>

namespace spindrel {

// The full Unicode lower-case mapping of UTF-8 text, as exe names are compared
// ("İ" becomes "i̇", a final "Σ" becomes "ς"), without any language's special rules, the
// same on every system. ASCII-only text takes a fast path. Bytes that are not UTF-8 come
// back unchanged, so two names that differ there still differ once lower-cased.
std::string lowercase(std::string_view utf8);

}  // namespace spindrel
