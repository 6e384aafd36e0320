// SPDX-License-Identifier: MIT
#pragma once
// Everything the user-interface thread and the serial worker share: the two
// rings, the connection state, the pause handshake, the worker's stamps and
// flags, the paste line-feed counter and the deferred error report. No lock
// but the report's guard. Who writes what (ARCHITECTURE.md, "Threads", says
// the same at length):
//  - RxHead, TxTail, BusyStage, SerialLoopTime, LastRxTime, LastTxTime,
//    SerialInRead, SerialInWrite, RxWakeupPending's set, TxDiscardDone: the
//    serial worker only.
//  - RxTail, TxHead, TxDiscard, ConnId, SerialPause, TxDropped: the
//    user-interface thread only.
//  - ConnState: the user-interface thread stores Offline and Online; the worker
//    only takes a connection it failed on offline, with a compare-exchange, and
//    only for the connection (ConnId) the pass began on. No new connection
//    starts before the worker has confirmed the quiet handshake, so a failure
//    never ends a later connection.
//  - SerialSync: set by the user-interface thread, counted down by the worker
//    with compare-exchange.
//  - PendingError and ErrorData: written by both through RaiseError and read
//    and cleared through TakeError, each under `errorGuard_`, so that a code
//    is never shown with another writer's numbers.
//  - PasteCrCount: atomic read-modify-write from both.
// Ring indices are stored with release after the data they cover and loaded
// with acquire before the data is read.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "serial/clock.h"
#include "serial/wake.h"

// The connection as both threads see it.
enum class LinkState : int32_t { Offline = 0, Online = 2 };

inline constexpr int32_t kRxRingSize = 262144;
inline constexpr int32_t kTxRingSize = 16384;
static_assert((kRxRingSize & (kRxRingSize - 1)) == 0 && (kTxRingSize & (kTxRingSize - 1)) == 0,
              "a ring index wraps by mask");

// Ring index arithmetic, for a ring of `size` bytes (a power of two) that
// holds the bytes from `tail` up to `head`: an index `n` steps on, the bytes
// stored, and those of them before the ring's end (one contiguous run).
constexpr int32_t RingStep(int32_t index, int32_t n, int32_t size) { return (index + n) & (size - 1); }
constexpr int32_t RingCount(int32_t tail, int32_t head, int32_t size) { return (head - tail) & (size - 1); }
constexpr int32_t RingRun(int32_t tail, int32_t head, int32_t size) { return head >= tail ? head - tail : size - tail; }
// SerialLoopTime while the worker waits without a time-out: any clock
// reading minus it is hugely negative, so the worker is never "stuck".
inline constexpr uint64_t kParkedLoopTime = uint64_t(1) << 62;
// The worker counts as stuck inside a port call once its current pass began
// more than this long ago.
inline constexpr int64_t kWorkerStaleMs = 300;

class Link {
 public:
  Link();
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // --- user-interface thread ---------------------------------------------
  // Queue up to 255 bytes for sending. Admitted only while fewer than
  // length + 16 bytes are waiting and the ring has room for the whole string
  // next to every byte the worker may still read; retries every 20 ms for up
  // to 200 ms. True when the whole string was queued, false when nothing was
  // (also at once for more than 255 bytes).
  bool QueueTx(std::string_view bytes);
  // QueueTx for a caller that has no way to retry (a reply the board waits
  // for, a key, a mouse report): a refused string is counted in TxDropped.
  bool QueueTxOrCount(std::string_view bytes);
  // The longest string QueueTx takes.
  static constexpr int32_t kMaxQueued = 255;
  // For a sender that keeps its own backlog (the file transfers): queue as
  // much of `bytes` as the ring has room for right now, without waiting and
  // without the 255-byte limit; returns how many were queued.
  size_t QueueTxAvailable(std::string_view bytes);
  // Ask for onTxDrained once fewer than kTxLowWater bytes wait. Returns false
  // when that is so already (the caller queues more at once instead).
  bool WantTxDrained();
  static constexpr int32_t kTxLowWater = kTxRingSize / 4;
  void DiscardRx();
  // Empty both rings with the serial worker paused: RxRing at once, TxRing
  // through DiscardTx. True when the worker confirmed the pause.
  bool FlushRings();
  // Drop every byte queued so far: none of them is handed to the port after
  // this returns, except a chunk the worker is inside a write with right
  // now (that one went to the driver before the call). The worker does the
  // discarding between two writes; TxWaiting counts the bytes as gone at
  // once. Bytes queued afterwards are kept.
  void DiscardTx();
  // The pause handshake: ask the worker to stand still and wait up to 300 ms
  // for it to confirm (true when it did). ResumeSerial lets it go on.
  bool PauseSerial();
  void ResumeSerial() { SerialPause.store(false, std::memory_order_release); }

  int32_t RxWaiting() const;
  // Bytes still to be sent: a discard the worker has not carried out yet
  // already counts.
  int32_t TxWaiting() const;
  bool RxEmpty() const { return RxWaiting() == 0; }
  // Take the next received byte without waiting (the receive pump's read).
  bool PopRx(uint8_t& b);

  // Store a deferred error: the data words first, then the code (release).
  // Any thread. The last writer wins, with its own numbers.
  void RaiseError(int32_t code, int32_t d0 = 0, int32_t d1 = 0, int32_t d2 = 0, int32_t d3 = 0);
  // The same, setting only the first `words` data words: the others keep
  // their value.
  void RaiseErrorWords(int32_t code, int words, const int32_t* data);
  // Take the pending code and its numbers and clear them (0 when none).
  // User-interface thread.
  int32_t TakeError(std::array<int32_t, 4>& data);

  // Called on the serial worker after it stored received bytes, so the
  // receive pump can run at once instead of on its next tick. At most one
  // call is outstanding: the next comes only after RxWakeupTaken. Set before
  // the worker starts; it must only post work to the user-interface thread.
  std::function<void()> onRxStored;
  // Called on the serial worker when the transmit ring fell below
  // kTxLowWater after WantTxDrained asked for it; once per request. Set it
  // before the first request; it must only post work to the user-interface
  // thread.
  std::function<void()> onTxDrained;
  // The serial worker sent bytes: calls onTxDrained when it was asked for
  // and the ring is low enough.
  void TxSent();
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

  // The clock of the time-outs above and of the paste's pacing; the system
  // clock unless set (before use).
  Clock& clock() const { return *clock_; }
  void setClock(Clock& clock) { clock_ = &clock; }

  // --- serial worker ------------------------------------------------------
  // Append received bytes; a byte that does not fit is dropped.
  void PushRx(const uint8_t* data, int32_t count);
  // Bytes read from the port at `now`: LastRxTime is stamped, each line feed
  // counts PasteCrCount down (the board's echo of a pasted CR), and the bytes
  // are appended to RxRing.
  void Received(const uint8_t* data, int32_t count, uint64_t now);
  // Copy up to `max` waiting transmit bytes without consuming them.
  int32_t PeekTx(uint8_t* out, int32_t max) const;
  void ConsumeTx(int32_t count);
  // Carry out a discard DiscardTx asked for: TxTail jumps to where TxHead
  // was then, unless the worker has sent past that point already. Called
  // at every pass and by TakeTxChunk. True when one was pending.
  bool HonourTxDiscard();
  // Take the next chunk to write: copies up to `max` waiting bytes, which
  // stay queued until ConsumeTx. A discard asked for until the copy is done
  // is carried out instead and 0 returned (look again): the caller hands
  // the chunk straight to the port, so no byte queued before a discard is
  // written after it unless the write already had it.
  int32_t TakeTxChunk(uint8_t* out, int32_t max);
  // Received bytes were stored: calls onRxStored unless a call is pending.
  void RxStored();

  // The worker is stuck inside a port call at `now` (kWorkerStaleMs). Any thread.
  bool WorkerStale(uint64_t now) const {
    return int64_t(now - SerialLoopTime.load(std::memory_order_acquire)) > kWorkerStaleMs;
  }

  // --- shared state -------------------------------------------------------
  std::atomic<LinkState> ConnState{LinkState::Offline};
  // Counts the connections opened: a worker failure names the one it met.
  std::atomic<uint32_t> ConnId{0};
  // A serial worker runs (set and cleared by SerialWorker): without one,
  // there is nobody to wait for in the quiet handshake.
  std::atomic<bool> WorkerAttached{false};
  std::atomic<bool> SerialPause{false};
  std::atomic<uint8_t> SerialSync{0};
  // When the worker's current pass began: more than 300 ms ago means it is
  // stuck inside a port call. While it waits with nothing to do (no
  // time-out) it holds kParkedLoopTime, far ahead of any clock reading, so
  // that it never counts as stuck; the wait's end stores the time again.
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
  // Set by the user-interface thread (WantTxDrained), taken by the worker
  // (TxSent) with an exchange: one onTxDrained per request.
  std::atomic<bool> TxDrainWanted{false};
  // Strings refused by QueueTxOrCount (the statistics show them).
  std::atomic<int32_t> TxDropped{0};
  // The discard request: generation in the high half, the TxHead it
  // discards up to in the low half, stored as one value. The worker stores
  // the generation it carried out in TxDiscardDone.
  std::atomic<uint64_t> TxDiscard{0};
  std::atomic<uint32_t> TxDiscardDone{0};

  // Ring storage and indices (public for the tests and the status line).
  std::array<uint8_t, kRxRingSize> RxRing{};
  std::array<uint8_t, kTxRingSize> TxRing{};
  std::atomic<int32_t> RxHead{0}, RxTail{0};
  std::atomic<int32_t> TxHead{0}, TxTail{0};

 private:
  std::unique_ptr<WakeSignal> wake_;
  Clock* clock_ = &SystemClock();
  // Guards the deferred report's five words as one: held for a few stores.
  std::atomic_flag errorGuard_ = ATOMIC_FLAG_INIT;
};
