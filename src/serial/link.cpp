// SPDX-License-Identifier: MIT
#include "serial/link.h"

#include <algorithm>
#include <cstring>

#include "serial/clock.h"

Link::Link() : wake_(MakeWakeSignal()) {
  for (auto& d : ErrorData) d.store(0, std::memory_order_relaxed);
}

Link::~Link() = default;

int32_t Link::RxWaiting() const {
  int32_t head = RxHead.load(std::memory_order_acquire);
  int32_t tail = RxTail.load(std::memory_order_acquire);
  return RingCount(tail, head, kRxRingSize);
}


int32_t Link::TxWaiting() const {
  const uint64_t ask = TxDiscard.load(std::memory_order_acquire);
  const uint32_t done = TxDiscardDone.load(std::memory_order_acquire);
  const int32_t tail = TxTail.load(std::memory_order_acquire);
  const int32_t head = TxHead.load(std::memory_order_acquire);
  const int32_t waiting = RingCount(tail, head, kTxRingSize);
  if (uint32_t(ask >> 32) == done) return waiting;
  // A discard not carried out yet: what lies before its mark is gone.
  const int32_t mark = int32_t(ask & 0xffffffffu);
  const int32_t toMark = RingCount(tail, mark, kTxRingSize);
  return toMark <= waiting ? waiting - toMark : waiting;
}

bool Link::QueueTx(std::string_view s) {
  const int32_t len = int32_t(s.size());
  if (s.size() > size_t(kMaxQueued)) return false;
  const uint64_t start = clock_->Now();
  for (;;) {
    // The room is measured from the worker's own tail: bytes before a
    // discard mark may still be read by a chunk under way.
    const int32_t used =
        RingCount(TxTail.load(std::memory_order_acquire), TxHead.load(std::memory_order_relaxed), kTxRingSize);
    if (len + 16 > TxWaiting() && len <= kTxRingSize - 1 - used) break;
    if (clock_->Elapsed(start) > 200) return false;
    clock_->Sleep(20);
  }
  int32_t head = TxHead.load(std::memory_order_relaxed);
  for (unsigned char c : s) {
    TxRing[size_t(head)] = c;
    head = RingStep(head, 1, kTxRingSize);
  }
  TxHead.store(head, std::memory_order_release);
  WakeWorker();
  return true;
}

size_t Link::QueueTxAvailable(std::string_view bytes) {
  const int32_t used = RingCount(TxTail.load(std::memory_order_acquire), TxHead.load(std::memory_order_relaxed), kTxRingSize);
  const size_t n = std::min(bytes.size(), size_t(kTxRingSize - 1 - used));
  if (n == 0) return 0;
  int32_t head = TxHead.load(std::memory_order_relaxed);
  const size_t first = std::min(n, size_t(kTxRingSize - head));
  std::memcpy(&TxRing[size_t(head)], bytes.data(), first);
  std::memcpy(&TxRing[0], bytes.data() + first, n - first);
  head = RingStep(head, int32_t(n), kTxRingSize);
  TxHead.store(head, std::memory_order_release);
  WakeWorker();
  return n;
}

bool Link::WantTxDrained() {
  TxDrainWanted.store(true, std::memory_order_seq_cst);
  // The worker stores its tail, then looks at the request; this side stores
  // the request, then looks at the tail: one of the two sees the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (TxWaiting() >= kTxLowWater) return true;
  TxDrainWanted.store(false, std::memory_order_relaxed);
  return false;
}

void Link::TxSent() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!TxDrainWanted.load(std::memory_order_seq_cst) || TxWaiting() >= kTxLowWater) return;
  if (TxDrainWanted.exchange(false, std::memory_order_acq_rel) && onTxDrained) onTxDrained();
}

bool Link::QueueTxOrCount(std::string_view bytes) {
  if (QueueTx(bytes)) return true;
  TxDropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void Link::DiscardTx() {
  // The user-interface thread is the only writer of TxDiscard and TxHead.
  const uint32_t gen = uint32_t(TxDiscard.load(std::memory_order_relaxed) >> 32) + 1;
  const uint32_t mark = uint32_t(TxHead.load(std::memory_order_relaxed));
  TxDiscard.store(uint64_t(gen) << 32 | mark, std::memory_order_release);
  WakeWorker();
}

bool Link::HonourTxDiscard() {
  const uint64_t ask = TxDiscard.load(std::memory_order_acquire);
  const uint32_t gen = uint32_t(ask >> 32);
  if (gen == TxDiscardDone.load(std::memory_order_relaxed)) return false;
  const int32_t mark = int32_t(ask & 0xffffffffu);
  const int32_t tail = TxTail.load(std::memory_order_relaxed);
  const int32_t head = TxHead.load(std::memory_order_acquire);
  // The mark lies between the tail and the head unless the worker already
  // sent past it (a chunk taken just before the request): then nothing
  // before the tail is left to drop.
  if (RingCount(tail, mark, kTxRingSize) <= RingCount(tail, head, kTxRingSize))
    TxTail.store(mark, std::memory_order_release);
  TxDiscardDone.store(gen, std::memory_order_release);
  return true;
}

bool Link::PopRx(uint8_t& b) {
  int32_t tail = RxTail.load(std::memory_order_relaxed);
  if (RxHead.load(std::memory_order_acquire) == tail) return false;
  b = RxRing[size_t(tail)];
  RxTail.store(RingStep(tail, 1, kRxRingSize), std::memory_order_release);
  RxTaken();
  return true;
}

void Link::DiscardRx() {
  RxTail.store(RxHead.load(std::memory_order_acquire), std::memory_order_release);
  RxTaken();
}

bool Link::PauseSerial() {
  SerialPause.store(true, std::memory_order_release);
  SerialSync.store(3, std::memory_order_release);
  WakeWorker();
  const uint64_t start = clock_->Now();
  while (SerialSync.load(std::memory_order_acquire) != 0) {
    if (clock_->Elapsed(start) > 300) return false;
    clock_->Sleep(1);
  }
  return true;
}

bool Link::FlushRings() {
  // TxRing is emptied by the worker itself, between two writes: a worker
  // that confirms the pause has done it, and one that did not answer in time
  // (a write still blocks) does it before it takes another chunk. The pause
  // also keeps it from storing more received bytes while RxRing is emptied.
  DiscardTx();
  const bool paused = PauseSerial();
  RxTail.store(RxHead.load(std::memory_order_acquire), std::memory_order_release);
  ResumeSerial();
  RxTaken();
  return paused;
}

namespace {

// Holds the report's guard: only a few stores long, so waiting spins.
struct GuardHold {
  explicit GuardHold(std::atomic_flag& f) : flag(f) {
    while (flag.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~GuardHold() { flag.clear(std::memory_order_release); }
  std::atomic_flag& flag;
};

}  // namespace

void Link::RaiseError(int32_t code, int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  const int32_t data[4] = {d0, d1, d2, d3};
  RaiseErrorWords(code, 4, data);
}

void Link::RaiseErrorWords(int32_t code, int words, const int32_t* data) {
  GuardHold hold(errorGuard_);
  for (int i = 0; i < words && i < 4; ++i) ErrorData[size_t(i)].store(data[i], std::memory_order_relaxed);
  PendingError.store(code, std::memory_order_release);
}

int32_t Link::TakeError(std::array<int32_t, 4>& data) {
  GuardHold hold(errorGuard_);
  const int32_t code = PendingError.load(std::memory_order_acquire);
  for (size_t i = 0; i < 4; ++i) data[i] = ErrorData[i].load(std::memory_order_relaxed);
  if (code == 0) return 0;
  PendingError.store(0, std::memory_order_release);
  for (auto& w : ErrorData) w.store(0, std::memory_order_relaxed);
  return code;
}

void Link::PushRx(const uint8_t* data, int32_t count) {
  int32_t head = RxHead.load(std::memory_order_relaxed);
  const int32_t tail = RxTail.load(std::memory_order_acquire);
  // Room up to one short of the tail; what does not fit is dropped.
  const int32_t room = kRxRingSize - 1 - RingCount(tail, head, kRxRingSize);
  const int32_t n = std::min(count, room);
  const int32_t first = std::min(n, kRxRingSize - head);
  std::memcpy(&RxRing[size_t(head)], data, size_t(first));
  std::memcpy(&RxRing[0], data + first, size_t(n - first));
  head = RingStep(head, n, kRxRingSize);
  RxHead.store(head, std::memory_order_release);
}

void Link::Received(const uint8_t* data, int32_t count, uint64_t now) {
  LastRxTime.store(now, std::memory_order_release);
  for (int32_t i = 0; i < count; ++i) {
    if (data[i] == 10) {
      // The paste engine counts up on its thread; no update may be lost.
      int32_t c = PasteCrCount.load(std::memory_order_acquire);
      while (c > 0 && !PasteCrCount.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) {
      }
    }
  }
  PushRx(data, count);
}

int32_t Link::PeekTx(uint8_t* out, int32_t max) const {
  int32_t tail = TxTail.load(std::memory_order_relaxed);
  const int32_t head = TxHead.load(std::memory_order_acquire);
  int32_t n = 0;
  while (n < max && tail != head) {
    out[n++] = TxRing[size_t(tail)];
    tail = RingStep(tail, 1, kTxRingSize);
  }
  return n;
}

int32_t Link::TakeTxChunk(uint8_t* out, int32_t max) {
  const int32_t n = PeekTx(out, max);
  // A discard that came while the bytes were copied: they may be old ones.
  return HonourTxDiscard() ? 0 : n;
}

void Link::ConsumeTx(int32_t count) {
  TxTail.store(RingStep(TxTail.load(std::memory_order_relaxed), count, kTxRingSize), std::memory_order_release);
}

void Link::RxStored() {
  if (onRxStored && !RxWakeupPending.exchange(true, std::memory_order_acq_rel)) onRxStored();
}
