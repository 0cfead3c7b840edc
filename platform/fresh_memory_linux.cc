#include "platform/fresh_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace spindrel::platform {

namespace {

// The largest run [first, end) of whole `unit`s within [data, data + size), or an empty one.
struct Run {
  std::uintptr_t first, end;
};

Run whole_units(const char* data, std::size_t size, std::uintptr_t unit) {
  auto start = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (start + unit - 1) & ~(unit - 1);
  std::uintptr_t end = (start + size) & ~(unit - 1);
  return end > first ? Run{first, end} : Run{0, 0};
}

void advise(Run run, int advice) {
  if (run.end > run.first) (void)::madvise(reinterpret_cast<void*>(run.first), run.end - run.first, advice);
}

}  // namespace

void prepare_fresh_memory(char* data, std::size_t size) {
  // A fault costs microseconds, one for each 4 KB page; a transparent huge page maps 2 MB
  // at once, where the system allows them for memory that asks (its usual setting).
  advise(whole_units(data, size, std::uintptr_t{2} << 20), MADV_HUGEPAGE);
  // Maps the rest in one step; a system older than MADV_POPULATE_WRITE ignores it.
  advise(whole_units(data, size, 4096), MADV_POPULATE_WRITE);
}

}  // namespace spindrel::platform
