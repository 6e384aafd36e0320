// SPDX-License-Identifier: MIT
#include "loop/qt_event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

class QtLoopTimer final : public LoopTimer {
 public:
  QtLoopTimer(EventLoop::Precision precision, EventLoop::Shot shot, int ms, std::function<void()> handler) {
    timer_.setTimerType(precision == EventLoop::Precision::Precise ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer_.setSingleShot(shot == EventLoop::Shot::Single);
    timer_.setInterval(ms);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(handler));
  }
  void start() override { timer_.start(); }
  void start(int ms) override { timer_.start(ms); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  int interval() const override { return timer_.interval(); }
  void setInterval(int ms) override { timer_.setInterval(ms); }
  int remainingTime() const override { return timer_.remainingTime(); }

 private:
  QTimer timer_;
};

}  // namespace

QtEventLoop::QtEventLoop() = default;

QtEventLoop::~QtEventLoop() {
  QObject::disconnect(aboutToWait_);
  // Taken before the relay goes with the event still posted to it; the
  // calls are dropped outside it.
  std::vector<std::function<void()>> dropped;
  std::lock_guard lock(postedLock_);
  dropped.swap(posted_);
}

std::unique_ptr<LoopTimer> QtEventLoop::makeTimer(Precision precision, Shot shot, int ms,
                                                  std::function<void()> handler) {
  return std::make_unique<QtLoopTimer>(precision, shot, ms, std::move(handler));
}

void QtEventLoop::post(std::function<void()> call) {
  std::lock_guard lock(postedLock_);
  if (posted_.empty()) QCoreApplication::postEvent(&relay_, new QEvent(QEvent::User));
  posted_.push_back(std::move(call));
}

bool QtEventLoop::Relay::event(QEvent* e) {
  // The event may have been made on another thread: read it under the lock.
  bool runPosted;
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(loop_.postedLock_);
    runPosted = e->type() == QEvent::User;
    if (runPosted) calls.swap(loop_.posted_);
  }
  if (!runPosted) return QObject::event(e);
  // A call posted while these run waits for the next pass, as a queued
  // call of its own would.
  for (auto& call : calls) call();
  return true;
}

void QtEventLoop::setAboutToWait(std::function<void()> hook) {
  QObject::disconnect(aboutToWait_);
  aboutToWait_ = {};
  if (!hook) return;
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    aboutToWait_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &relay_, std::move(hook));
}
