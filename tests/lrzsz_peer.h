// SPDX-License-Identifier: MIT
#pragma once
// lrzsz as the far side of a pseudo-terminal, for the transfer tests and the
// transfer benchmark. On a pseudo-terminal lrzsz flushes the line after every
// ACK/NAK and at exit, which throws away the next block already written or
// its own last ACK; a board's UART does not. BuildNoFlushLibrary writes and
// builds `dir`/notcflush.so, to be preloaded into the peer, which makes
// tcflush a no-op. With SKELBO_GO_FD set, the preloaded peer also waits in
// its start-up until a byte arrives on that descriptor, so that a peer started
// ahead of time on a loaded machine does not miss a 3 s reply time.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

inline bool BuildNoFlushLibrary(const std::string& dir) {
  {
    std::ofstream f(dir + "/notcflush.c", std::ios::trunc);
    f << R"C(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
int tcflush(int fd, int queue) { (void)fd; (void)queue; return 0; }
int ioctl(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, void*);
  va_list ap;
  void* arg;
  va_start(ap, request);
  arg = va_arg(ap, void*);
  va_end(ap);
  if (request == TCFLSH) return 0;
  if (!real) real = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
  return real(fd, request, arg);
}
int tcsetattr(int fd, int when, const struct termios* t) {
  static int (*real)(int, int, const struct termios*);
  if (!real) real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
  return real(fd, when == TCSAFLUSH ? TCSADRAIN : when, t);
}
__attribute__((constructor)) static void await_go(void) {
  const char* s = getenv("SKELBO_GO_FD");
  char c;
  if (!s) return;
  while (read(atoi(s), &c, 1) < 0) {
  }
  close(atoi(s));
}
)C";
  }
  const std::string cc = "cc -shared -fPIC -o " + dir + "/notcflush.so " + dir + "/notcflush.c -ldl";
  return std::system(cc.c_str()) == 0;
}

// The shell command that runs `command` in `cwd` with the library preloaded.
inline std::string LrzszCommand(const std::string& dir, const std::string& cwd, const std::string& command) {
  return "cd " + cwd + " && LD_PRELOAD=" + dir + "/notcflush.so exec " + command;
}

inline std::string ReadFile(const std::string& path, bool* exists = nullptr) {
  std::ifstream f(path, std::ios::binary);
  if (exists) *exists = bool(f);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

inline bool Exists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

// Copies bytes both ways between the master sides of two pseudo-terminals
// (the terminal's port on one, lrzsz on the other) until destroyed.
class Bridge {
 public:
  Bridge(int a, int b) : a_(a), b_(b), thread_([this] { run(); }) {}
  ~Bridge() {
    stop_ = true;
    thread_.join();
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  static void copy(int from, int to) {
    char buf[8192];
    const ssize_t n = ::read(from, buf, sizeof buf);
    for (ssize_t done = 0; n > 0 && done < n;) {
      const ssize_t w = ::write(to, buf + done, size_t(n - done));
      if (w > 0) {
        done += w;
      } else {
        pollfd q{to, POLLOUT, 0};
        poll(&q, 1, 5);
      }
    }
  }
  void run() {
    while (!stop_) {
      pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
      if (poll(p, 2, 5) <= 0) continue;
      if ((p[0].revents | p[1].revents) & (POLLNVAL | POLLHUP | POLLERR)) {  // a side was closed
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (p[0].revents & POLLIN) copy(a_, b_);
      if (p[1].revents & POLLIN) copy(b_, a_);
    }
  }
  int a_, b_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
