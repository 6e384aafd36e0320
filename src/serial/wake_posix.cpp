// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#ifdef __linux__
#include <sys/eventfd.h>
#endif

#include "serial/wake.h"

namespace {

// An eventfd where there is one; otherwise a pipe whose read end turns
// readable when a byte is written to it.
class PosixWakeSignal final : public WakeSignal {
 public:
  PosixWakeSignal() {
#ifdef __linux__
    readFd_ = writeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#else
    int fds[2];
    if (pipe(fds) == 0) {
      for (int fd : fds) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      readFd_ = fds[0];
      writeFd_ = fds[1];
    }
#endif
  }
  ~PosixWakeSignal() override {
    if (readFd_ >= 0) ::close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
  }

  void Signal() override {
#ifdef __linux__
    const uint64_t one = 1;
    // A full counter (never in practice) is still a set signal.
    while (::write(writeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
#else
    const char one = 1;
    // A full pipe is still a set signal.
    while (::write(writeFd_, &one, 1) < 0 && errno == EINTR) {
    }
#endif
  }

  void Clear() override {
    char buf[64];
    while (::read(readFd_, buf, sizeof buf) > 0) {
    }
  }

  bool Wait(int timeoutMs) override {
    pollfd p{readFd_, POLLIN, 0};
    int n;
    const int ms = timeoutMs == kWaitForever ? -1 : timeoutMs < 0 ? 0 : timeoutMs;
    while ((n = poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    Clear();
    return true;
  }

  intptr_t NativeHandle() const override { return readFd_; }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace

std::unique_ptr<WakeSignal> MakeWakeSignal() { return std::make_unique<PosixWakeSignal>(); }
