// SPDX-License-Identifier: MIT
#pragma once
// An event loop over a clock the test steps: advance() moves the time on
// and fires each timer when it falls due, in the order of their times, and
// runs the queued calls (posted from any thread) and the word before
// sleeping whenever the loop would go idle. Nothing runs in real time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "manual_clock.h"
#include "terminal/event_loop.h"

class FakeLoop final : public EventLoop {
 public:
  explicit FakeLoop(ManualClock& clock) : clock_(clock) {}
  ~FakeLoop() override { std::lock_guard lock(postMutex_); posted_.clear(); }

  std::unique_ptr<LoopTimer> makeTimer(Precision, Shot shot, int ms, std::function<void()> handler) override {
    return std::make_unique<Timer>(*this, shot == Shot::Single, ms, std::move(handler));
  }
  void post(std::function<void()> call) override {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(call));
  }
  void setAboutToWait(std::function<void()> hook) override { aboutToWait_ = std::move(hook); }

  // Runs the queued calls, those they queue too, then the word before
  // sleeping. Returns how many calls ran.
  int runPosted() {
    int ran = 0;
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(postMutex_);
        if (posted_.empty()) break;
        call = std::move(posted_.front());
        posted_.pop_front();
      }
      call();
      ++ran;
    }
    if (aboutToWait_) aboutToWait_();
    return ran;
  }

  // Moves the clock on by `ms`, firing every timer due on the way at its
  // time (the earliest first; at the same time, the one made first).
  void advance(int64_t ms) {
    const uint64_t end = clock_.Now() + uint64_t(ms);
    for (;;) {
      runPosted();
      Timer* next = nullptr;
      for (Timer* t : timers_)
        if (t->active_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
      if (!next) break;
      if (next->due_ > clock_.Now()) clock_.Advance(int64_t(next->due_ - clock_.Now()));
      next->fire();
    }
    if (end > clock_.Now()) clock_.Advance(int64_t(end - clock_.Now()));
  }

  // How many times the timers fired, all together.
  int fired() const { return fired_; }
  // The calls waiting in the queue.
  size_t pending() {
    std::lock_guard lock(postMutex_);
    return posted_.size();
  }

 private:
  class Timer final : public LoopTimer {
   public:
    Timer(FakeLoop& loop, bool single, int ms, std::function<void()> handler)
        : loop_(loop), single_(single), interval_(ms), handler_(std::move(handler)) {
      loop_.timers_.push_back(this);
    }
    ~Timer() override { std::erase(loop_.timers_, this); }
    void start() override {
      active_ = true;
      due_ = loop_.clock_.Now() + uint64_t(std::max(interval_, 0));
    }
    void start(int ms) override {
      interval_ = ms;
      start();
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    int interval() const override { return interval_; }
    void setInterval(int ms) override {
      interval_ = ms;
      if (active_) start();
    }
    int remainingTime() const override {
      if (!active_) return -1;
      const uint64_t now = loop_.clock_.Now();
      return due_ > now ? int(due_ - now) : 0;
    }
    void fire() {
      // A repeating timer keeps its rhythm; a single shot is over.
      if (single_) active_ = false;
      else due_ += uint64_t(std::max(interval_, 1));
      ++loop_.fired_;
      handler_();
    }

    FakeLoop& loop_;
    bool single_;
    int interval_;
    std::function<void()> handler_;
    bool active_ = false;
    uint64_t due_ = 0;
  };

  ManualClock& clock_;
  std::vector<Timer*> timers_;
  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  std::function<void()> aboutToWait_;
  int fired_ = 0;
};
