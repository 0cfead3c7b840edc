#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace spindrel::platform {

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("Cannot read the system's random source: ") + std::strerror(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace spindrel::platform
