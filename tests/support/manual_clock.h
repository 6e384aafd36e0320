// SPDX-License-Identifier: MIT
#pragma once
// A clock the test steps: the time stands still until Advance or Sleep moves
// it, so a time-out runs out at once and exactly. `onSleep` runs at every
// pause the code under test takes, before the time moves on: what another
// thread would do meanwhile.
#include <atomic>
#include <cstdint>
#include <functional>

#include "serial/clock.h"

class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t start = 1'000'000) : now_(start) {}
  uint64_t Now() const override { return now_.load(std::memory_order_acquire); }
  void Sleep(int64_t ms) override {
    if (onSleep) onSleep();
    Advance(ms);
  }
  void Advance(int64_t ms) { now_.fetch_add(uint64_t(ms), std::memory_order_acq_rel); }

  std::function<void()> onSleep;

 private:
  std::atomic<uint64_t> now_;
};
