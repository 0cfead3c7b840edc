#include "platform/mapping_copy_linux.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace spindrel::platform {

namespace {

// The copy under way on this thread: where it reads, and where a bus error inside that
// range returns to. Volatile, as the signal handler reads them: the compiler must not
// drop or move the stores around the copy, which reads none of them.
thread_local sigjmp_buf* volatile copy_return = nullptr;
thread_local const char* volatile copy_first = nullptr;
thread_local const char* volatile copy_end = nullptr;

struct sigaction handling_before;

// A bus error inside the range a copy on this thread reads ends that copy. Any other is
// none of this module's business: the handling the process had before is put back, and
// the access that faulted faults again under it.
void on_bus_error(int, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (copy_return != nullptr && at >= copy_first && at < copy_end) siglongjmp(*copy_return, 1);
  ::sigaction(SIGBUS, &handling_before, nullptr);
}

void handle_bus_errors() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction handling {};
    handling.sa_sigaction = on_bus_error;
    handling.sa_flags = SA_SIGINFO;
    sigemptyset(&handling.sa_mask);
    ::sigaction(SIGBUS, &handling, &handling_before);
  });
}

}  // namespace

bool copy_from_file_mapping(char* to, const char* from, std::size_t size) {
  handle_bus_errors();
  // Nothing between sigsetjmp and the end of the copy owns anything a jump back would
  // have to release.
  sigjmp_buf back;
  if (sigsetjmp(back, 1) != 0) {
    copy_return = nullptr;
    return false;
  }
  copy_first = from;
  copy_end = from + size;
  copy_return = &back;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy_return = nullptr;
  return true;
}

}  // namespace spindrel::platform
