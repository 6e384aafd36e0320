// SPDX-License-Identifier: MIT
#pragma once
// The session's event loop as Qt runs it on the user-interface thread:
// QTimer for the timers (Qt::PreciseTimer or Qt::CoarseTimer), a queued
// call for post(), and the event dispatcher's aboutToBlock for the word
// before the thread sleeps.
#include <QMetaObject>
#include <QObject>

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
  // The receiver of the queued calls: those still waiting go with it.
  QObject context_;
  QMetaObject::Connection aboutToWait_;
};
