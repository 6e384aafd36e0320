// SPDX-License-Identifier: MIT
#pragma once
// Makes a write fail part way through, even for root: while it lives, a
// file cannot grow past `bytes`, and going past fails with EFBIG instead of
// raising SIGXFSZ.
#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    if (set_) setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit is in force.
  bool ok() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
  void (*oldHandler_)(int) = SIG_DFL;
};
