#pragma once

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

}  // namespace spindrel::json::word_scan
