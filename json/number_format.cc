#include "json/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace spindrel::json {

// Shortest round-trip digits, laid out positionally for magnitudes from 1e-4 up to below
// 1e16 and with an exponent otherwise, as text in `buffer`.
std::string_view double_text(double value, DoubleBuffer& buffer) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char scientific[32];
  char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                            std::chars_format::scientific).ptr;
  char* e = std::find(scientific, end, 'e');
  int exponent = 0;
  std::from_chars(e + 2, end, exponent);
  if (e[1] == '-') exponent = -exponent;
  char* out = buffer.data();
  if (exponent < -4 || exponent >= 16) {
    out = std::copy(scientific, end, out);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
  }

  const char* mantissa = scientific;
  if (*mantissa == '-') *out++ = *mantissa++;
  char digits[20];
  std::size_t count = 0;
  for (const char* p = mantissa; p < e; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  if (exponent < 0) {
    out = std::copy_n("0.", 2, out);
    out = std::fill_n(out, -exponent - 1, '0');
    out = std::copy_n(digits, count, out);
  } else {
    std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    out = std::copy_n(digits, std::min(count, whole), out);
    if (count <= whole) {
      out = std::fill_n(out, whole - count, '0');
      out = std::copy_n(".0", 2, out);
    } else {
      *out++ = '.';
      out = std::copy_n(digits + whole, count - whole, out);
    }
  }
  return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

std::string format_double(double value) {
  DoubleBuffer buffer;
  return std::string(double_text(value, buffer));
}

std::string number_text(const Value& number) {
  if (const Integer* integer = number.as_integer()) return integer->digits.str();
  if (const double* real = number.as_number()) return format_double(*real);
  return {};
}

}  // namespace spindrel::json
