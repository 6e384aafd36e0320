// SPDX-License-Identifier: MIT
#pragma once
// Everything the user-interface thread and the serial worker share: the two
// rings, the connection state, the pause handshake, the worker's stamps and
// flags, the paste line-feed counter and the deferred error report. No lock:
// each value has one writer (except PasteCrCount, changed by both with atomic
// read-modify-write, and PendingError, where the last writer wins). Ring
// indices are stored with release after the data they cover and loaded with
// acquire before the data is read.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "serial/wake.h"

inline constexpr int32_t kRxRingSize = 262144;
inline constexpr int32_t kTxRingSize = 16384;

class Link {
 public:
  Link();
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // --- user-interface thread ---------------------------------------------
  // Queue up to 255 bytes for sending. Admitted only while fewer than
  // length + 16 bytes are waiting; retries every 20 ms for up to 200 ms.
  // True when the whole string was queued, false when nothing was.
  bool QueueTx(std::string_view bytes);
  // Take one received byte, waiting up to `timeoutMs` while pumping events.
  bool ReadRxByte(uint8_t& b, int64_t timeoutMs);
  // Read (and consume) bytes until `wanted` arrives or the time is up.
  bool WaitRxByte(uint8_t wanted, int64_t timeoutMs);
  void DiscardRx();
  // Empty both rings with the serial worker paused.
  void FlushRings();
  // The pause handshake: ask the worker to stand still and wait up to 300 ms
  // for it to confirm. ResumeSerial lets it go on.
  void PauseSerial();
  void ResumeSerial() { SerialPause.store(false, std::memory_order_release); }

  int32_t RxWaiting() const;
  int32_t TxWaiting() const;
  bool RxEmpty() const { return RxWaiting() == 0; }
  // Take the next received byte without waiting (the receive pump's read).
  bool PopRx(uint8_t& b);

  // Store a deferred error: the data words first, then the code (release).
  void RaiseError(int32_t code, int32_t d0 = 0, int32_t d1 = 0, int32_t d2 = 0, int32_t d3 = 0);

  // Processes pending user-interface events while ReadRxByte/WaitRxByte wait.
  // Empty in tests that need no window.
  std::function<void()> pumpEvents;

  // Called on the serial worker after it stored received bytes, so the
  // receive pump can run at once instead of on its next tick. At most one
  // call is outstanding: the next comes only after RxWakeupTaken. Set before
  // the worker starts; it must only post work to the user-interface thread.
  std::function<void()> onRxStored;
  // The user-interface thread has taken the wake-up: later bytes call again.
  // Called before the bytes are read, so none is left without a call.
  void RxWakeupTaken() { RxWakeupPending.store(false, std::memory_order_release); }
  // Bytes were taken from RxRing: a worker that found it full and left the
  // rest with the device goes on at once.
  void RxTaken() {
    if (RxThrottled.load(std::memory_order_acquire) && RxThrottled.exchange(false, std::memory_order_acq_rel))
      WakeWorker();
  }

  // End the serial worker's wait at once: bytes were queued, the port is
  // closing, a pause is asked for. Any thread.
  void WakeWorker() { wake_->Signal(); }
  WakeSignal& Wake() { return *wake_; }

  // --- serial worker ------------------------------------------------------
  // Append received bytes; a byte that does not fit is dropped.
  void PushRx(const uint8_t* data, int32_t count);
  // Copy up to `max` waiting transmit bytes without consuming them.
  int32_t PeekTx(uint8_t* out, int32_t max) const;
  void ConsumeTx(int32_t count);
  // Received bytes were stored: calls onRxStored unless a call is pending.
  void RxStored();

  // --- shared state -------------------------------------------------------
  std::atomic<int32_t> ConnState{0};  // 0 offline, 2 online
  std::atomic<bool> SerialPause{false};
  std::atomic<uint8_t> SerialSync{0};
  std::atomic<uint64_t> SerialLoopTime{0};
  std::atomic<uint64_t> LastRxTime{0};
  std::atomic<uint64_t> LastTxTime{0};
  std::atomic<bool> SerialInRead{false};
  std::atomic<bool> SerialInWrite{false};
  std::atomic<int32_t> BusyStage{0};
  std::atomic<int32_t> PasteCrCount{0};
  std::atomic<int32_t> PendingError{0};
  std::array<std::atomic<int32_t>, 4> ErrorData{};
  std::atomic<bool> RxWakeupPending{false};
  std::atomic<bool> RxThrottled{false};  // the worker found RxRing full

  // Ring storage and indices (public for the tests and the status line).
  std::array<uint8_t, kRxRingSize> RxRing{};
  std::array<uint8_t, kTxRingSize> TxRing{};
  std::atomic<int32_t> RxHead{0}, RxTail{0};
  std::atomic<int32_t> TxHead{0}, TxTail{0};

 private:
  std::unique_ptr<WakeSignal> wake_;
};
