// SPDX-License-Identifier: MIT
#pragma once
// The one millisecond clock every stamp and time-out in the program uses.
#include <chrono>
#include <cstdint>
#include <thread>

inline uint64_t TickMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

inline int64_t ElapsedMs(uint64_t stamp) { return int64_t(TickMs() - stamp); }

inline void SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until `done` holds, at most about `ms` milliseconds, looking again
// every `step`; whether it came to hold.
template <class Done>
bool WaitUpTo(int64_t ms, Done done, std::chrono::microseconds step = std::chrono::milliseconds(1)) {
  const uint64_t start = TickMs();
  while (!done()) {
    if (ElapsedMs(start) > ms) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// The clock handed to code with time-outs: the time now and a pause. The
// program runs on SystemClock(); a test hands in a clock it steps itself.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t Now() const = 0;
  virtual void Sleep(int64_t ms) = 0;
  int64_t Elapsed(uint64_t stamp) const { return int64_t(Now() - stamp); }
};

class SteadyClock final : public Clock {
 public:
  uint64_t Now() const override { return TickMs(); }
  void Sleep(int64_t ms) override { SleepMs(ms); }
};

inline Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}
