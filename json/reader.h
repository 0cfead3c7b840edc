#pragma once

#include <string_view>

#include "json/value.h"
#include "support/result.h"

namespace spindrel::json {

// The deepest nesting of arrays and objects the reader reads: far deeper than any game
// list needs; the bound only keeps a hostile text from exhausting the stack. Whatever is
// stored must nest no deeper, or it would not read back (see nesting_depth in
// json/value.h).
inline constexpr int kMaxNestingDepth = 1024;

// Parses one JSON value: UTF-8 without a byte-order mark, NaN / Infinity / -Infinity
// accepted as numbers, integers kept exact, object members in text order (a repeated key
// keeps its first place and its last value), at most kMaxNestingDepth levels deep. A
// \u escape of a lone surrogate is kept as that code unit (see utf8::append_code_unit),
// and the writers give it back as the same escape. The error says what is wrong and where
// (line and column).
Result<Value> parse(std::string_view text);

}  // namespace spindrel::json
