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
  return (head - tail + kRxRingSize) % kRxRingSize;
}

int32_t Link::TxWaiting() const {
  int32_t n = TxHead.load(std::memory_order_acquire) - TxTail.load(std::memory_order_acquire);
  return n < 0 ? n + kTxRingSize : n;
}

bool Link::QueueTx(std::string_view s) {
  const uint64_t start = TickMs();
  const int32_t len = int32_t(s.size());
  for (;;) {
    if (len + 16 > TxWaiting()) break;
    if (ElapsedMs(start) > 200) return false;
    SleepMs(20);
  }
  int32_t head = TxHead.load(std::memory_order_relaxed);
  for (unsigned char c : s) {
    TxRing[size_t(head)] = c;
    head = (head + 1) % kTxRingSize;
  }
  TxHead.store(head, std::memory_order_release);
  WakeWorker();
  return true;
}

bool Link::PopRx(uint8_t& b) {
  int32_t tail = RxTail.load(std::memory_order_relaxed);
  if (RxHead.load(std::memory_order_acquire) == tail) return false;
  b = RxRing[size_t(tail)];
  RxTail.store((tail + 1) % kRxRingSize, std::memory_order_release);
  RxTaken();
  return true;
}

bool Link::ReadRxByte(uint8_t& b, int64_t timeoutMs) {
  b = 0;
  const uint64_t start = TickMs();
  if (timeoutMs != 0 && RxEmpty()) {
    for (;;) {
      if (pumpEvents) pumpEvents();
      if (!RxEmpty() || ElapsedMs(start) > timeoutMs) break;
    }
  }
  return PopRx(b);
}

bool Link::WaitRxByte(uint8_t wanted, int64_t timeoutMs) {
  const uint64_t start = TickMs();
  bool found = false;
  bool expired = false;
  do {
    if (pumpEvents) pumpEvents();
    expired = ElapsedMs(start) > timeoutMs;
    if (RxEmpty() && !expired) continue;
    uint8_t b;
    if (!expired && PopRx(b)) found = (b == wanted);
  } while (!expired && !found);
  return found;
}

void Link::DiscardRx() {
  RxTail.store(RxHead.load(std::memory_order_acquire), std::memory_order_release);
  RxTaken();
}

void Link::PauseSerial() {
  SerialPause.store(true, std::memory_order_release);
  SerialSync.store(3, std::memory_order_release);
  WakeWorker();
  const uint64_t start = TickMs();
  while (SerialSync.load(std::memory_order_acquire) != 0 && ElapsedMs(start) <= 300) SleepMs(1);
}

void Link::FlushRings() {
  PauseSerial();
  RxTail.store(RxHead.load(std::memory_order_acquire), std::memory_order_release);
  TxHead.store(TxTail.load(std::memory_order_acquire), std::memory_order_release);
  ResumeSerial();
  RxTaken();
}

void Link::RaiseError(int32_t code, int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  ErrorData[0].store(d0, std::memory_order_relaxed);
  ErrorData[1].store(d1, std::memory_order_relaxed);
  ErrorData[2].store(d2, std::memory_order_relaxed);
  ErrorData[3].store(d3, std::memory_order_relaxed);
  PendingError.store(code, std::memory_order_release);
}

void Link::PushRx(const uint8_t* data, int32_t count) {
  int32_t head = RxHead.load(std::memory_order_relaxed);
  const int32_t tail = RxTail.load(std::memory_order_acquire);
  // Room up to one short of the tail; what does not fit is dropped.
  const int32_t room = (tail - head - 1 + kRxRingSize) % kRxRingSize;
  const int32_t n = std::min(count, room);
  const int32_t first = std::min(n, kRxRingSize - head);
  std::memcpy(&RxRing[size_t(head)], data, size_t(first));
  std::memcpy(&RxRing[0], data + first, size_t(n - first));
  head = (head + n) % kRxRingSize;
  RxHead.store(head, std::memory_order_release);
}

int32_t Link::PeekTx(uint8_t* out, int32_t max) const {
  int32_t tail = TxTail.load(std::memory_order_relaxed);
  const int32_t head = TxHead.load(std::memory_order_acquire);
  int32_t n = 0;
  while (n < max && tail != head) {
    out[n++] = TxRing[size_t(tail)];
    tail = (tail + 1) % kTxRingSize;
  }
  return n;
}

void Link::ConsumeTx(int32_t count) {
  TxTail.store((TxTail.load(std::memory_order_relaxed) + count) % kTxRingSize, std::memory_order_release);
}

void Link::RxStored() {
  if (onRxStored && !RxWakeupPending.exchange(true, std::memory_order_acq_rel)) onRxStored();
}
