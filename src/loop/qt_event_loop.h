// SPDX-License-Identifier: MIT
#pragma once
// The session's event loop as Qt runs it on the user-interface thread:
// QTimer for the timers (Qt::PreciseTimer or Qt::CoarseTimer), a queue of
// our own and one posted event that runs it for post(), and the event
// dispatcher's aboutToBlock for the word before the thread sleeps.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "terminal/event_loop.h"

class QtEventLoop final : public EventLoop {
 public:
  // Made on the thread whose loop it stands for.
  QtEventLoop();
  ~QtEventLoop() override;

  std::unique_ptr<LoopTimer> makeTimer(Precision precision, Shot shot, int ms,
                                       std::function<void()> handler) override;
  void post(std::function<void()> call) override;
  void setAboutToWait(std::function<void()> hook) override;

 private:
  // Receives the event that runs the posted calls, and is the context of
  // the aboutToBlock connection.
  class Relay final : public QObject {
   public:
    explicit Relay(QtEventLoop& loop) : loop_(loop) {}
    bool event(QEvent* e) override;

   private:
    QtEventLoop& loop_;
  };

  // post() may come from any thread. Its calls wait here, and the first of
  // them posts one event that runs all those waiting. The event is made and
  // posted under postedLock_ and read only under it: the hand-over is a
  // lock the thread checker sees, not only the toolkit's event queue, whose
  // lock it cannot see in a toolkit built without it. Calls still waiting
  // when the loop goes are dropped.
  std::mutex postedLock_;
  std::vector<std::function<void()>> posted_;
  Relay relay_{*this};
  QMetaObject::Connection aboutToWait_;
};
