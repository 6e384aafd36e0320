// SPDX-License-Identifier: MIT
#pragma once
// Test-only stand-in for the serial worker: a thread that moves bytes
// between a pseudo-terminal's master side and a Link, handing received bytes
// to Link::Received as the real worker does (which stamps LastRxTime and
// counts line feeds down in PasteCrCount) and stamping LastTxTime. Optional
// filters see (and may damage) the bytes of each direction; they run on the
// pump thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial/clock.h"
#include "serial/link.h"

extern char** environ;

class LinePump {
 public:
  LinePump(Link& link, int fd) : link_(link), fd_(fd) {}
  ~LinePump() { stop(); }

  std::function<void(std::string&)> toBoard;    // bytes the terminal sends
  std::function<void(std::string&)> fromBoard;  // bytes the board sends

  void start() { thread_ = std::thread([this] { run(); }); }
  void stop() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    char buf[4096];
    while (!stop_.load(std::memory_order_acquire)) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
          std::string s(buf, size_t(n));
          if (fromBoard) fromBoard(s);
          link_.Received(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()), TickMs());
        }
      }
      uint8_t out[250];
      const int32_t n = link_.PeekTx(out, 250);
      if (n > 0) {
        std::string s(reinterpret_cast<char*>(out), size_t(n));
        if (toBoard) toBoard(s);
        size_t done = 0;
        while (done < s.size() && !stop_.load(std::memory_order_acquire)) {
          const ssize_t w = ::write(fd_, s.data() + done, s.size() - done);
          if (w > 0) {
            done += size_t(w);
          } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            break;
          } else {
            pollfd q{fd_, POLLOUT, 0};
            poll(&q, 1, 5);
          }
        }
        link_.ConsumeTx(n);
        link_.LastTxTime.store(TickMs(), std::memory_order_release);
      }
    }
  }

  Link& link_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A child process with its stdin and stdout on a terminal device and its
// stderr in a file. Killed with everything it started when it goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& ttyPath, const std::string& errPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, ttyPath.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Its own process group, so that its children go with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, args[0], &fa, &attr, args.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!done_) waitpid(pid_, &status_, 0);
  }
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Wait for the exit; false when it did not end in time.
  bool wait(int64_t ms) {
    const uint64_t start = TickMs();
    while (!done_) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        done_ = true;
        break;
      }
      if (ElapsedMs(start) > ms) return false;
      SleepMs(10);
    }
    return true;
  }
  int exitCode() const { return done_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool done_ = false;
};
