// SPDX-License-Identifier: MIT
#include "terminal/rx_wakeup.h"

#include "serial/link.h"
#include "terminal/event_loop.h"

void PostRxWakeups(Link& link, EventLoop& loop, std::function<void()> handler) {
  // The worker's callback only queues a call; link and loop are captured by reference, so both
  // must outlive it.
  link.onRxStored = [&link, &loop, handler = std::move(handler)] {
    loop.post([&link, handler] {
      link.RxWakeupTaken();
      handler();
    });
  };
}
