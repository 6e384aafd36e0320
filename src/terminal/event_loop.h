// SPDX-License-Identifier: MIT
#pragma once
// What the session needs of the user-interface thread's event loop, without
// a toolkit: timers, a call queued to the loop's thread, and a word just
// before the loop goes to sleep. The program's loop is Qt's
// (loop/qt_event_loop.*); a test may run a loop of its own over a clock it
// steps.
#include <functional>
#include <memory>

// A timer of the loop; its handler runs on the loop's thread. A repeating
// timer fires every interval until stopped, a single-shot one once per start.
class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
  // Starts (or restarts) the timer with its interval.
  virtual void start() = 0;
  // Sets the interval and (re)starts the timer.
  virtual void start(int ms) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  virtual int interval() const = 0;
  // A running timer is restarted with the new interval.
  virtual void setInterval(int ms) = 0;
  // The milliseconds until the timer is due (0 when overdue); -1 when it
  // does not run.
  virtual int remainingTime() const = 0;
};

class EventLoop {
 public:
  // Precise timers keep their interval to the millisecond; coarse ones may
  // be moved by a few percent so that the system can gather wake-ups.
  enum class Precision { Precise, Coarse };
  enum class Shot { Repeating, Single };

  virtual ~EventLoop() = default;
  // A timer running `handler` when it fires; it is stopped when the loop
  // is told so (stop()) or destroyed, and it must not outlive the loop.
  virtual std::unique_ptr<LoopTimer> makeTimer(Precision precision, Shot shot, int ms,
                                               std::function<void()> handler) = 0;
  // Runs `call` on the loop's thread once the loop comes round to it.
  // Safe to ask from any thread. A call still waiting when the loop is
  // destroyed is dropped.
  virtual void post(std::function<void()> call) = 0;
  // `hook` runs each time the loop's thread is about to sleep (nothing
  // left to do); one hook, the last one set.
  virtual void setAboutToWait(std::function<void()> hook) = 0;
};
