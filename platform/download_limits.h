#pragma once

#include <chrono>
#include <string>

namespace spindrel::platform {

// The time limits of downloads. Header only: the download module of each system, which
// sees nothing of the program but what it is handed, words its failures from it too.
struct DownloadLimits {
  // The connection attempt, and each wait for data: for the answer to a request, and
  // between two pieces of its body. Data that keeps coming, however slowly, never passes
  // it.
  std::chrono::milliseconds each_wait{5000};
  // One download from its start to its last byte, redirections included, so that a
  // server trickling bytes cannot hold a launch for ever.
  std::chrono::milliseconds whole_download{60000};
  // How long a host that gave no answer is not asked again, so that a launch while
  // offline does not wait out the limits every time.
  std::chrono::milliseconds unanswered_host_pause{std::chrono::minutes(3)};
};

// "5 seconds", "3 minutes", "1 second", "250 milliseconds": a limit as a person reads it.
inline std::string duration_text(std::chrono::milliseconds duration) {
  auto count_of = [](long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  };
  long long ms = duration.count();
  if (ms != 0 && ms % 60000 == 0) return count_of(ms / 60000, "minute");
  if (ms % 1000 == 0) return count_of(ms / 1000, "second");
  return count_of(ms, "millisecond");
}

// The reasons a download gives when a limit passed, alike on every system:
// "no data arrived for 5 seconds", "the download took longer than 60 seconds".
inline std::string wait_passed_reason(const DownloadLimits& limits) {
  return "no data arrived for " + duration_text(limits.each_wait);
}
inline std::string whole_download_passed_reason(const DownloadLimits& limits) {
  return "the download took longer than " + duration_text(limits.whole_download);
}

}  // namespace spindrel::platform
