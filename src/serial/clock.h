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
