// SPDX-License-Identifier: MIT
#pragma once
// Polls a condition that another thread makes true, every 2 ms, for at most
// `ms` milliseconds. True when it held in time.
#include "serial/clock.h"

template <class Pred>
bool WaitFor(Pred pred, int64_t ms = 2000) {
  const uint64_t start = TickMs();
  while (!pred()) {
    if (ElapsedMs(start) > ms) return false;
    SleepMs(2);
  }
  return true;
}
