// SPDX-License-Identifier: MIT
// The serial device over termios.
//
// The descriptor is shared by the serial worker (queue, read, write) and the
// user-interface thread (open, close, line controls). A plain close while the
// other thread is inside a call would let the number be reused for another
// file under its feet, so every call registers itself in `users_` before it
// loads the descriptor, and Close takes the descriptor away first and then
// waits for the calls already under way to leave. None of them should block
// except the worker's wait between passes, which lasts at most one pass and
// which the connection ends early (Link::WakeWorker) before it closes; still
// the wait is bounded (kCloseWaitMs): a call that stays longer (a driver that
// hangs) inherits the descriptor, and the last call to leave closes it.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "serial/clock.h"
#include "serial/port.h"
#include "serial/port_termios.h"

namespace {

// Standard rates by their termios constant; anything else goes through
// SetCustomBaud.
speed_t StandardSpeed(int32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
#ifdef B460800
    case 460800: return B460800;
#endif
#ifdef B500000
    case 500000: return B500000;
#endif
#ifdef B576000
    case 576000: return B576000;
#endif
#ifdef B921600
    case 921600: return B921600;
#endif
#ifdef B1000000
    case 1000000: return B1000000;
#endif
#ifdef B1152000
    case 1152000: return B1152000;
#endif
#ifdef B1500000
    case 1500000: return B1500000;
#endif
#ifdef B2000000
    case 2000000: return B2000000;
#endif
#ifdef B2500000
    case 2500000: return B2500000;
#endif
#ifdef B3000000
    case 3000000: return B3000000;
#endif
#ifdef B3500000
    case 3500000: return B3500000;
#endif
#ifdef B4000000
    case 4000000: return B4000000;
#endif
    default: return B0;
  }
}

}  // namespace

speed_t LayLineSettings(termios& t, const PortSettings& s) {
  // Raw bytes both ways: the board's bytes are passed on as they come.
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                         INPCK | IGNPAR);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  if (s.dataBits >= 5 && s.dataBits <= 8) t.c_cflag |= sizes[s.dataBits - 5];
  if (s.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (s.parity == 2) t.c_cflag |= PARENB;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t sp = StandardSpeed(s.baud);
  if (sp != B0) {
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
  }
  return sp;
}

namespace {

class PosixSerialPort final : public SerialPort {
 public:
  ~PosixSerialPort() override {
    Close();
    ReleaseOrphan();
  }

  // How long Close waits for a call still inside the port.
  static constexpr int kCloseWaitMs = 300;
  // Calls leave the port within microseconds: a close or open looks that
  // often rather than sleep a whole millisecond.
  static constexpr std::chrono::microseconds kWaitStep{200};

  int Open(const std::string& path) override {
    Close();
    // A call that was still inside at an earlier close holds that
    // descriptor, and with it the device's lock, until it leaves and closes
    // it, which the calls do at once: our own earlier open is no reason to
    // find the device busy.
    WaitUpTo(kCloseWaitMs, [this] { return orphansOpen_.load() == 0; }, kWaitStep);
    haveBase_ = false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // No sharing. The advisory lock other serial programs take and honour
    // comes first: a port another program holds it on is busy, and its
    // exclusive mode is left as that program set it. Then the exclusive
    // mode, which turns a later open by an ordinary user away with EBUSY
    // (the superuser still gets through it, but not past the lock).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno == EWOULDBLOCK ? EBUSY : errno;
      ::close(fd);
      return e;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    fd_.store(fd);
    return 0;
  }

  int SetupBuffers() override {
    Use u(*this);
    if (u.fd < 0) return EBADF;
    if (tcgetattr(u.fd, &base_) != 0) return errno;
    haveBase_ = true;
    return 0;
  }

  int Apply(const PortSettings& s) override {
    Use u(*this);
    if (u.fd < 0) return EBADF;
    if (s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2) ||
        s.parity < 0 || s.parity > 2)
      return EINVAL;
    termios t{};
    if (haveBase_) {
      t = base_;
    } else if (tcgetattr(u.fd, &t) != 0) {
      return errno;
    }
    const speed_t sp = LayLineSettings(t, s);
    if (tcsetattr(u.fd, TCSANOW, &t) != 0) return errno;
    if (sp == B0) return SetCustomBaud(u.fd, s.baud);
    return 0;
  }

  int SetNonBlockingReads() override {
    Use u(*this);
    if (u.fd < 0) return EBADF;
    int fl = fcntl(u.fd, F_GETFL);
    if (fl < 0 || fcntl(u.fd, F_SETFL, fl | O_NONBLOCK) != 0) return errno;
    termios t{};
    if (tcgetattr(u.fd, &t) != 0) return errno;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(u.fd, TCSANOW, &t) != 0) return errno;
    return 0;
  }

  void Close() override {
    int fd = fd_.exchange(-1);
    if (fd < 0) return;
    WaitUpTo(kCloseWaitMs, [this] { return users_.load() == 0; }, kWaitStep);
    if (users_.load() == 0) {
      Release(fd);
      return;
    }
    // Handed to the calls still inside; if an earlier close still waits for
    // one, this descriptor stays open rather than being freed under a call.
    int none = -1;
    orphansOpen_.fetch_add(1);
    if (!orphan_.compare_exchange_strong(none, fd)) {
      orphansOpen_.fetch_sub(1);
      return;
    }
    // The last call may have left between the count and the hand-over.
    if (users_.load() == 0) ReleaseOrphan();
  }

  bool IsOpen() const override { return fd_.load() >= 0; }

  IoResult BytesWaiting() override {
    IoResult r;
    Use u(*this);
    if (u.fd < 0) return NotOpen();
    int n = 0;
    const int err = ioctl(u.fd, FIONREAD, &n) == 0 ? 0 : errno;
    // A device that went away (unplugged, other side closed) reports a
    // hang-up; its queue count may still look empty, or fail. While bytes are
    // queued they are taken first: the query after them reports the end.
    if (err != 0 || n == 0) {
      pollfd p{u.fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        r.hangup = true;
        r.err = EIO;
        return r;
      }
    }
    r.err = err;
    r.count = err == 0 ? n : 0;
    return r;
  }

  IoResult Read(uint8_t* buf, int32_t count) override {
    IoResult r;
    Use u(*this);
    if (u.fd < 0) return NotOpen();
    ssize_t n = ::read(u.fd, buf, size_t(count));
    if (n > 0) {
      r.count = int32_t(n);
    } else if (n == 0) {
      // With VMIN and VTIME 0 an empty queue also reads as 0 bytes; only a
      // hang-up makes it the end of the device.
      pollfd p{u.fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        r.hangup = true;
        r.err = EIO;
      }
    } else if (errno != EAGAIN && errno != EINTR) {
      r.err = errno;
    }
    return r;
  }

  IoResult Write(const uint8_t* buf, int32_t count) override {
    IoResult r;
    Use u(*this);
    if (u.fd < 0) return NotOpen();
    ssize_t n = ::write(u.fd, buf, size_t(count));
    if (n >= 0) {
      r.count = int32_t(n);
    } else if (errno != EAGAIN && errno != EINTR) {
      r.err = errno;
    }
    return r;
  }

  bool WaitForIo(int timeoutMs, WakeSignal& wake, bool forWrite) override {
    Use u(*this);
    if (u.fd < 0) {
      wake.Wait(timeoutMs);
      return false;
    }
    // A hang-up also ends the wait; the next queue query reports it.
    pollfd p[2] = {{u.fd, short(POLLIN | (forWrite ? POLLOUT : 0)), 0}, {int(wake.NativeHandle()), POLLIN, 0}};
    int n;
    const int ms = timeoutMs == kWaitForever ? -1 : std::max(timeoutMs, 0);
    while ((n = poll(p, 2, ms)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    if (p[1].revents & POLLIN) wake.Clear();
    return p[0].revents != 0;
  }
  bool WaitsForReadiness() const override { return true; }

  int SetDtr(bool on) override { return ModemBit(TIOCM_DTR, on); }
  int SetRts(bool on) override { return ModemBit(TIOCM_RTS, on); }

  int SetBreak(bool on) override {
    Use u(*this);
    if (u.fd < 0) return EBADF;
    return ioctl(u.fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno;
  }

  int GetModemLines(ModemLines& lines) override {
    Use u(*this);
    if (u.fd < 0) return EBADF;
    int bits = 0;
    if (ioctl(u.fd, TIOCMGET, &bits) != 0) return errno;
    lines.dtr = bits & TIOCM_DTR;
    lines.rts = bits & TIOCM_RTS;
    lines.cts = bits & TIOCM_CTS;
    lines.dsr = bits & TIOCM_DSR;
    return 0;
  }

 private:
  // Registers a call on the descriptor for its duration.
  struct Use {
    explicit Use(PosixSerialPort& p) : port(p) {
      port.users_.fetch_add(1);
      fd = port.fd_.load();
    }
    ~Use() {
      // The last call out closes a descriptor that Close had to leave open.
      if (port.users_.fetch_sub(1) == 1) port.ReleaseOrphan();
    }
    PosixSerialPort& port;
    int fd = -1;
  };

  // Closes the descriptor Close left open, if any; whoever takes it first.
  void ReleaseOrphan() {
    const int o = orphan_.exchange(-1);
    if (o < 0) return;
    Release(o);
    orphansOpen_.fetch_sub(1);
  }

  static void Release(int fd) {
    ioctl(fd, TIOCNXCL);  // a device that is still there is free for others again
    ::close(fd);
  }

  static IoResult NotOpen() {
    IoResult r;
    r.notOpen = true;
    r.err = EBADF;
    return r;
  }

  int ModemBit(int bit, bool on) {
    Use u(*this);
    if (u.fd < 0) return EBADF;
    return ioctl(u.fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : errno;
  }

  std::atomic<int> fd_{-1};
  std::atomic<int> users_{0};
  // A descriptor closed while a call was still inside it, for the last call
  // to close; -1 when none.
  std::atomic<int> orphan_{-1};
  // Descriptors handed to orphan_ and not yet closed: counted until the
  // close is done (the lock on the device goes with it), not only until
  // one is taken from orphan_.
  std::atomic<int> orphansOpen_{0};
  // Settings read by SetupBuffers; used on the user-interface thread only.
  termios base_{};
  bool haveBase_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> MakePosixSerialPort() { return std::make_unique<PosixSerialPort>(); }
std::unique_ptr<SerialPort> MakeSerialPort() { return MakePosixSerialPort(); }

std::string DevicePath(const std::string& portName) {
  if (!portName.empty() && portName[0] == '/') return portName;
  return "/dev/" + portName;
}

int ReadCommDefinition(const std::string& definition, PortSettings& s) {
  // The text ends at its NUL.
  const std::string text = definition.substr(0, definition.find('\0'));
  PortSettings out = s;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(pos, end - pos);
    pos = end;
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq + 1 >= item.size()) return EINVAL;
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key == "parity") {
      if (value == "n" || value == "N") out.parity = 0;
      else if (value == "o" || value == "O") out.parity = 1;
      else if (value == "e" || value == "E") out.parity = 2;
      else return EINVAL;
      continue;
    }
    char* endp = nullptr;
    errno = 0;
    const long v = std::strtol(value.c_str(), &endp, 10);
    if (errno != 0 || endp == value.c_str() || *endp != '\0') return EINVAL;
    if (key == "baud") {
      if (v <= 0 || v > INT32_MAX) return EINVAL;
      out.baud = int32_t(v);
    } else if (key == "data") {
      if (v < 5 || v > 8) return EINVAL;
      out.dataBits = int32_t(v);
    } else if (key == "stop") {
      if (v != 1 && v != 2) return EINVAL;
      out.stopBits = int32_t(v);
    } else {
      return EINVAL;
    }
  }
  s = out;
  return 0;
}
