#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace spindrel::json::word_scan {

// The reader and the writer both look at text eight bytes at a time, as one machine word.
// Text is scanned eight bytes at a time as one word; each test gives a word with the high
// bit set in every byte that passes it.
constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;

inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The bytes of `word` below `limit` (1 to 0x80); exact, as no carry crosses a byte.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned limit) {
  return ~(((word & ~kHighBits) + kOnes * (0x80 - limit)) | word) & kHighBits;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, char c) {
  return bytes_below(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}

// The position in the text of the first byte flagged in `flags` (not zero).
inline std::size_t first_flagged(std::uint64_t flags) {
  int bit = std::endian::native == std::endian::little ? std::countr_zero(flags)
                                                       : std::countl_zero(flags);
  return static_cast<std::size_t>(bit) / 8;
}

// Bytes that stand for themselves both inside JSON text and in written text: printable
// ASCII, but not the quote and the backslash. Everything else needs a closer look.
inline constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7e; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// The first byte at or after `p` that is not plain (see kPlain).
inline const char* skip_plain(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word = load_word(p);
    std::uint64_t special = (word & kHighBits) | bytes_below(word, 0x20) | bytes_equal(word, '"') |
                            bytes_equal(word, '\\') | bytes_equal(word, '\x7f');
    if (special != 0) return p + first_flagged(special);
    p += 8;
  }
  while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace spindrel::json::word_scan
