#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode data of lower-casing, written by scripts/generate_lowercase_table.py into
// support/lowercase_table.cc. Every array is sorted by code point, its entries disjoint.
namespace spindrel::lowercase_table {

// `count` code points from `first`, each `stride` apart (1 or 2), that lower-case to the
// code point `delta` away.
struct Run {
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

// A code point whose lower-case form is `length` code points.
struct Expansion {
  char32_t code_point;
  std::uint8_t length;
  char32_t lower[3];
};

// The code points first..last.
struct Range {
  char32_t first;
  char32_t last;
};

extern const Run kRuns[];
extern const std::size_t kRunCount;
extern const Expansion kExpansions[];
extern const std::size_t kExpansionCount;
extern const Range kCased[];
extern const std::size_t kCasedCount;
extern const Range kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;

// Capital sigma, and the form it takes at the end of a word (the Final_Sigma rule).
extern const char32_t kCapitalSigma;
extern const char32_t kFinalSigma;

}  // namespace spindrel::lowercase_table
