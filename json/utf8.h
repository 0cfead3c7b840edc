#pragma once

#include <cstddef>
#include <string>

namespace spindrel::json::utf8 {

// `code_point` (at most U+10FFFF) appended to `out` in UTF-8.
inline void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xc0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xe0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  }
}

// A UTF-16 code unit or character below U+10000 appended as `append_utf8` would, a
// surrogate included: a lone surrogate from a \u escape is kept as the three bytes
// ED A0..BF 80..BF (as in WTF-8), which no UTF-8 text holds, so that the writers can
// give the same escape back (see `surrogate_length`).
inline void append_code_unit(std::string& out, char32_t unit) {
  if (unit < 0xd800 || unit > 0xdfff) return append_utf8(out, unit);
  out += static_cast<char>(0xe0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
  out += static_cast<char>(0x80 | (unit & 0x3f));
}

// 3 when the bytes at `p` hold a surrogate kept by `append_code_unit`, else 0.
inline std::size_t surrogate_length(const unsigned char* p, const unsigned char* end) {
  return end - p >= 3 && p[0] == 0xed && p[1] >= 0xa0 && p[1] <= 0xbf && p[2] >= 0x80 &&
                 p[2] <= 0xbf
             ? 3
             : 0;
}

// The length of the well-formed UTF-8 sequence at `p` (a byte of 0x80 or above), or 0
// when it is not one: overlong forms, encoded surrogates and values beyond U+10FFFF are
// not UTF-8.
inline std::size_t sequence_length(const unsigned char* p, const unsigned char* end) {
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xbf) {
    return p + i < end && p[i] >= low && p[i] <= high;
  };
  unsigned char lead = p[0];
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

inline char32_t decode(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 2: return (char32_t(p[0] & 0x1f) << 6) | (p[1] & 0x3f);
    case 3: return (char32_t(p[0] & 0x0f) << 12) | (char32_t(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3f) << 12) |
             (char32_t(p[2] & 0x3f) << 6) | (p[3] & 0x3f);
  }
}

}  // namespace spindrel::json::utf8
