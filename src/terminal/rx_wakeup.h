// SPDX-License-Identifier: MIT
#pragma once
// The road from the serial worker's "bytes stored" to the receive pump
// without waiting for the next tick: the worker posts one queued call to the
// user-interface thread's loop (at most one outstanding), which runs the
// byte loop, and a frame pacer keeps the repaints to one per display frame
// while bytes keep coming.
#include <cstdint>
#include <functional>

class EventLoop;
class Link;

// From now on each wake-up of `link` becomes a call of `handler` queued to
// `loop`'s thread; the wake-up counts as taken just before `handler` runs.
// Call before the serial worker starts; `loop` outlives the worker.
void PostRxWakeups(Link& link, EventLoop& loop, std::function<void()> handler);

// When to paint while bytes keep coming: at once after a quiet spell, then
// at most once per frame.
class FramePacer {
 public:
  static constexpr int64_t kFrameMs = 16;

  // 0: paint now. Otherwise the milliseconds until the next frame is due.
  int64_t Due(uint64_t now) const {
    const int64_t since = int64_t(now - lastPaint_);
    return since >= kFrameMs ? 0 : kFrameMs - since;
  }
  void Painted(uint64_t now) { lastPaint_ = now; }

 private:
  uint64_t lastPaint_ = 0;
};
