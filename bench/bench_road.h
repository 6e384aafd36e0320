// SPDX-License-Identifier: MIT
#pragma once
// The receive road as the program runs it, without a window: a board on a
// pseudo-terminal, the termios port opened through the connection, the serial
// worker, the rings, and on this thread a Qt event loop with the 15 ms tick,
// the worker's wake-up running the byte loop, and the idle stamp.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "loop/qt_event_loop.h"
#include "render/terminal_view.h"
#include "terminal/rx_wakeup.h"
#include "terminal/terminal.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/serial_worker.h"

// The board's end of a pseudo-terminal; the program opens `slavePath`.
class BoardPty {
 public:
  BoardPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slavePath_ = ptsname(master_);
    // Held open until the program has opened it, so the pair stays up.
    slaveKeep_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
  }
  ~BoardPty() {
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
    if (master_ >= 0) ::close(master_);
  }
  int fd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Blocking write of everything, as fast as the terminal takes it.
  bool writeAll(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(master_, data, size);
      if (n > 0) {
        data += n;
        size -= size_t(n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return false;
      }
    }
    return true;
  }

 private:
  int master_ = -1;
  int slaveKeep_ = -1;
  std::string slavePath_;
};

class Road {
 public:
  // `onTick` runs after each tick's byte loop (e.g. to render a frame).
  explicit Road(const std::string& portPath, std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {
    t.ClearScreen();
    conn.OpenPort(portPath, 115200, 8, 0, 1);
    t.st.IdleStamp = TickMs();
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context,
                     [this] { t.st.IdleStamp = TickMs(); });
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(ReceivePump::kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &context, [this] {
      if (!t.pump.BeginTick()) return;
      const uint64_t start = TickMs();
      t.pump.WatchWindowStep();
      t.pump.ByteLoop(start);
      if (onTick_) onTick_();
    });
    tick.start();
    PostRxWakeups(t.link, loop, [this] { t.pump.RunReceived(); });
    worker = std::make_unique<SerialWorker>(t.link, conn.Port());
  }
  ~Road() {
    worker.reset();
    conn.ClosePort();
  }
  bool online() const { return t.link.ConnState.load() == LinkState::Online; }

  // Runs the event loop until `done` holds (checked after every event).
  void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    while (!done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Wakes runUntil from another thread.
  void poke() {
    QMetaObject::invokeMethod(&context, [] {}, Qt::QueuedConnection);
  }

  Terminal t;
  TerminalView view{t};
  Connection conn{t.link};
  QObject context;
  QtEventLoop loop;  // the worker's wake-ups
  QTimer tick;
  std::unique_ptr<SerialWorker> worker;

 private:
  std::function<void()> onTick_;
};
