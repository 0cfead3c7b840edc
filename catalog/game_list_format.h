#pragma once

#include <string>
#include <string_view>

#include "catalog/json.h"
#include "support/result.h"

namespace spindrel::catalog {

// Parses the text of a game list file: one JSON value, UTF-8 without a byte-order mark,
// NaN / Infinity / -Infinity accepted as numbers, integers kept exact, object members in
// file order (a repeated key keeps its first place and its last value). The error says
// what is wrong and where (line and column).
Result<json::Value> parse_game_list(std::string_view text);

// Writes `value` in the game list file format: two-space indentation, CR LF line
// breaks, ASCII only with lower-case \u escapes, shortest round-trip doubles, no line
// break at the end.
std::string format_game_list(const json::Value& value);

// Writes `value` as compact JSON on one line (the page bridge and the command line),
// in the same ASCII-only form.
std::string format_compact(const json::Value& value);

// A double as both writers put it: shortest round-trip digits, positional with at least
// one digit after the point for magnitudes from 1e-4 up to below 1e16 (1500.0, 0.0001),
// otherwise with a signed exponent of at least two digits (1e+16, 1e-05); NaN, Infinity
// and -Infinity as those words.
std::string format_double(double value);

// Reads and parses the file at `path`; errors name the file and carry the system's text.
Result<json::Value> read_game_list_file(const std::string& path);

// Writes `value` to `path` in the game list file format through a new file beside it
// that is renamed into place, so a failure never leaves a cut or partial file.
Result<void> write_game_list_file(const std::string& path, const json::Value& value);

}  // namespace spindrel::catalog
