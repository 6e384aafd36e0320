// SPDX-License-Identifier: MIT
// The worker's wake-up as a manual-reset event: a set event stays set until
// the worker takes it, so signals before the wait are not lost and many
// count as one.
#include <windows.h>

#include "serial/wake.h"

namespace {

class Win32WakeSignal final : public WakeSignal {
 public:
  Win32WakeSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Win32WakeSignal() override {
    if (event_) CloseHandle(event_);
  }

  void Signal() override { SetEvent(event_); }
  void Clear() override { ResetEvent(event_); }

  bool Wait(int timeoutMs) override {
    const DWORD ms = timeoutMs == kWaitForever ? INFINITE : DWORD(timeoutMs < 0 ? 0 : timeoutMs);
    if (WaitForSingleObject(event_, ms) != WAIT_OBJECT_0) return false;
    ResetEvent(event_);
    return true;
  }

  intptr_t NativeHandle() const override { return reinterpret_cast<intptr_t>(event_); }

 private:
  HANDLE event_;
};

}  // namespace

std::unique_ptr<WakeSignal> MakeWakeSignal() { return std::make_unique<Win32WakeSignal>(); }
