#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

namespace spindrel::platform {

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                    static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    return Error{"Cannot read the system's random source: BCryptGenRandom failed with status " +
                 std::to_string(static_cast<unsigned long>(status))};
  }
  return bytes;
}

}  // namespace spindrel::platform
