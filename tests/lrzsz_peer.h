// SPDX-License-Identifier: MIT
#pragma once
// lrzsz as the far side of a pseudo-terminal. On a pseudo-terminal lrzsz
// flushes the line after every ACK/NAK, which throws away the next block
// already written; a board's UART does not. BuildNoFlushLibrary writes and
// builds `dir`/notcflush.so, to be preloaded into the peer, which makes
// tcflush a no-op.
#include <cstdlib>
#include <fstream>
#include <string>

inline bool BuildNoFlushLibrary(const std::string& dir) {
  {
    std::ofstream f(dir + "/notcflush.c", std::ios::trunc);
    f << R"C(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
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
)C";
  }
  const std::string cc = "cc -shared -fPIC -o " + dir + "/notcflush.so " + dir + "/notcflush.c -ldl";
  return std::system(cc.c_str()) == 0;
}

// The shell command that runs `command` in `cwd` with the library preloaded.
inline std::string LrzszCommand(const std::string& dir, const std::string& cwd, const std::string& command) {
  return "cd " + cwd + " && LD_PRELOAD=" + dir + "/notcflush.so exec " + command;
}
