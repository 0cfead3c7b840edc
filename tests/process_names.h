#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace spindrel::testing {

// "spx", 12 random hexadecimal digits, then `tail` ("spx3fa9c01b22de.exe"): names that no
// process of the machine bears, so tests and benchmarks only ever kill what they started.
inline std::string unique_process_name(const std::string& tail = ".exe") {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "spx";
  std::uint64_t bits = generator();
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kDigits[bits & 15];
  return name + tail;
}

}  // namespace spindrel::testing
