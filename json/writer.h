#pragma once

#include <string>
#include <string_view>

#include "json/document.h"
#include "json/value.h"

namespace spindrel::json {

// Writes `value` laid out as the game list file is: two-space indentation, CR LF line
// breaks, ASCII only with lower-case \u escapes, shortest round-trip doubles, no line
// break at the end.
std::string format_indented(const Value& value);

// Writes `value` as compact JSON on one line (the page bridge and the command line),
// in the same ASCII-only form.
std::string format_compact(const Value& value);

// The compact layout for an array given by its elements, without making it a Value.
std::string format_compact(const Array& array);

// The same two layouts for the whole of a document, straight from it.
std::string format_indented(const Document& document);
std::string format_compact(const Document& document);

}  // namespace spindrel::json
