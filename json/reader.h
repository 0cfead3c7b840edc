#pragma once

#include <string_view>

#include "json/value.h"
#include "support/result.h"

namespace spindrel::json {

// Parses one JSON value: UTF-8 without a byte-order mark, NaN / Infinity / -Infinity
// accepted as numbers, integers kept exact, object members in text order (a repeated key
// keeps its first place and its last value). The error says what is wrong and where (line
// and column).
Result<Value> parse(std::string_view text);

}  // namespace spindrel::json
