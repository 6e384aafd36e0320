// SPDX-License-Identifier: MIT
#pragma once
// A wake-up the user-interface thread gives the serial worker: queued bytes
// to send, a close, a pause. Set by any thread, cleared by the worker; the
// worker waits on it together with the port's descriptor, so a signal ends
// the wait at once. The POSIX form is an eventfd (a pipe elsewhere); another
// platform puts its own event object behind the same interface.
#include <cstdint>
#include <memory>

inline constexpr int kWaitForever = -1;

class WakeSignal {
 public:
  virtual ~WakeSignal() = default;
  // Set the signal; many signals before the next Clear count as one.
  virtual void Signal() = 0;
  // Take back a signal that was set.
  virtual void Clear() = 0;
  // Wait until the signal is set or `timeoutMs` has passed (kWaitForever:
  // no time-out), and clear it. True when it was set.
  virtual bool Wait(int timeoutMs) = 0;
  // What the platform's wait call watches: the descriptor that turns
  // readable while the signal is set (POSIX), or an event handle.
  virtual intptr_t NativeHandle() const = 0;
};

std::unique_ptr<WakeSignal> MakeWakeSignal();
