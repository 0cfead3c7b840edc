#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/regular_file_linux.h"

namespace spindrel::platform {

namespace {

Error failure(std::string_view what, const std::string& path, int error = errno) {
  return Error{std::string(what) + " " + path + ": " + system_text(error)};
}

// Each mapping is watched by a guard for a file cut shorter under it. A bus error is a
// signal, so its handler finds the guards in a fixed table of atomics: no lock, no heap.
struct Guard {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> first{0}, end{0};  // the mapping's bytes; 0 while none
  std::atomic<bool> cut{false};
};

// Far more than the files a process maps at once (two: the shipped catalog and the list).
constexpr int kGuards = 64;
Guard guards[kGuards];

struct sigaction handling_before;

// A bus error inside a guarded mapping means its file was cut shorter: zero pages take
// the place of the rest of the mapping, from the page that faulted on, and the access
// that faulted reads a zero when it runs again. Any other bus error is none of this
// module's business: the handling the process had before is put back, and the access
// faults again under it.
void on_bus_error(int, siginfo_t* info, void*) {
  constexpr std::uintptr_t kPage = 4096;
  auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guard& guard : guards) {
    std::uintptr_t first = guard.first.load(std::memory_order_acquire);
    std::uintptr_t end = guard.end.load(std::memory_order_acquire);
    if (first == 0 || at < first || at >= end) continue;
    std::uintptr_t page = at & ~(kPage - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    guard.cut.store(true, std::memory_order_release);
    return;
  }
  ::sigaction(SIGBUS, &handling_before, nullptr);
}

// A guard for the mapping [base, base + size), or -1 when every guard is taken.
int take_guard(const void* base, std::size_t size) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction handling {};
    handling.sa_sigaction = on_bus_error;
    handling.sa_flags = SA_SIGINFO;
    sigemptyset(&handling.sa_mask);
    ::sigaction(SIGBUS, &handling, &handling_before);
  });
  for (int i = 0; i < kGuards; ++i) {
    bool free = false;
    if (!guards[i].taken.compare_exchange_strong(free, true)) continue;
    auto first = reinterpret_cast<std::uintptr_t>(base);
    guards[i].cut.store(false);
    guards[i].end.store(first + size, std::memory_order_release);
    guards[i].first.store(first, std::memory_order_release);
    return i;
  }
  return -1;
}

void release_guard(int guard) {
  guards[guard].first.store(0, std::memory_order_release);
  guards[guard].end.store(0, std::memory_order_release);
  guards[guard].taken.store(false, std::memory_order_release);
}

}  // namespace

Result<MappedFile> MappedFile::open(const std::string& path) {
  Result<RegularFile> opened = open_regular_file(path);
  if (!opened) return opened.error();
  const UniqueFd& file = opened->descriptor;
  const std::size_t size = opened->size;
  if (size == 0) return MappedFile(nullptr, 0);  // nothing to map; mmap refuses a length of 0
  // MAP_POPULATE maps every page the system holds now in one step, instead of one fault
  // for each page at its first read. The mapping outlives the descriptor.
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), 0);
  if (base == MAP_FAILED) return failure("Cannot read", path);
  int guard = take_guard(base, size);
  if (guard < 0) {
    ::munmap(base, size);
    return Error{"Cannot read " + path + ": too many files are mapped at once"};
  }
  return MappedFile(base, size, guard);
}

bool MappedFile::cut() const { return guard_ >= 0 && guards[guard_].cut.load(std::memory_order_acquire); }

void MappedFile::unmap() {
  if (base_ != nullptr) {
    release_guard(guard_);
    ::munmap(const_cast<void*>(base_), size_);
  }
  base_ = nullptr;
  size_ = 0;
  guard_ = -1;
}

}  // namespace spindrel::platform
