#pragma once

#include <array>
#include <string>
#include <string_view>

#include "json/value.h"

namespace spindrel::json {

// A double as both writers put it: shortest round-trip digits, positional with at least
// one digit after the point for magnitudes from 1e-4 up to below 1e16 (1500.0, 0.0001),
// otherwise with a signed exponent of at least two digits (1e+16, 1e-05); NaN, Infinity
// and -Infinity as those words.
std::string format_double(double value);

// The text form of a number as the writers put it: an integer's exact digits, a double
// as format_double gives it (1500.0, 1e+16, NaN). A value that is not a number gives
// empty text.
std::string number_text(const Value& number);

// Room for the longest double: a sign, 17 digits, "0.000" or an exponent.
using DoubleBuffer = std::array<char, 32>;

// format_double's text, laid out in `buffer` and valid while it lives: for the writer,
// which puts thousands of numbers without making a string for each.
std::string_view double_text(double value, DoubleBuffer& buffer);

}  // namespace spindrel::json
