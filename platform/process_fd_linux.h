#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace spindrel::platform {

// A file descriptor closed when the object goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The system's text for error number `error`.
inline std::string system_text(int error) { return std::system_category().message(error); }

// True for the two ways a process can have ended while it is examined.
inline bool means_gone(int error) { return error == ENOENT || error == ESRCH; }

// True for the two ways the system refuses a process's details or a signal to it.
inline bool means_refused(int error) { return error == EACCES || error == EPERM; }

}  // namespace spindrel::platform
