// SPDX-License-Identifier: MIT
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

PtyPair::PtyPair() {
  char name[256] = {};
  int slave = -1;
  // When openpty fails, master_ is set to -1 so ok() reports false, and no slave path is kept.
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    master_ = -1;
    return;
  }
  // Both ends go raw, so bytes pass unchanged, with no echo and no CR/LF translation on either
  // side.
  termios t{};
  tcgetattr(master_, &t);
  cfmakeraw(&t);
  tcsetattr(master_, TCSANOW, &t);
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  slaveKeep_ = slave;
  slavePath_ = name;
  // The master is non-blocking, so write() and read() below see EAGAIN instead of stalling, and
  // they wait with poll.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  closeMaster();
  if (slaveKeep_ >= 0) ::close(slaveKeep_);
}

bool PtyPair::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A full master waits up to 50 ms for room and then retries; there is no overall time limit.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

std::string PtyPair::read(size_t count, std::chrono::milliseconds timeout) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    // A poll that times out or is interrupted just loops, and the remaining time is checked again.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[4096];
    // Only the bytes still wanted are read: with count 10 and 7 already held, at most 3 are read.
    ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
    if (n > 0) out.append(buf, size_t(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return out;
}

std::string PtyPair::readUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master_, POLLIN, 0};
    // Silence for `quiet` ends the read; `limit` bounds how long a steady stream can keep it
    // going.
    if (poll(&p, 1, int(quiet.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) out.append(buf, size_t(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return out;
}

void PtyPair::closeMaster() {
  // The kept slave is closed as well, so no descriptor holds the device open.
  if (slaveKeep_ >= 0) {
    ::close(slaveKeep_);
    slaveKeep_ = -1;
  }
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}
