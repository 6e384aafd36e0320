// SPDX-License-Identifier: MIT
// Any baud rate through the kernel's termios2 with BOTHER: boards run at odd
// speeds the B-constants do not name. <asm/termbits.h> clashes with
// <termios.h>, so this call lives alone in this file.
#include <cerrno>
#include <cstdint>

#if defined(__linux__)
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

int SetCustomBaud(int fd, int32_t baud) {
  if (baud <= 0) return EINVAL;
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag &= ~tcflag_t(CBAUD);
  t.c_cflag |= BOTHER;
  t.c_ispeed = speed_t(baud);
  t.c_ospeed = speed_t(baud);
  // Input speed follows the output speed.
  t.c_cflag &= ~tcflag_t(CBAUD << IBSHIFT);
  t.c_cflag |= tcflag_t(BOTHER << IBSHIFT);
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}
#else
int SetCustomBaud(int, int32_t) { return EINVAL; }
#endif
