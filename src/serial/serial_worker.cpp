// SPDX-License-Identifier: MIT
#include "serial/serial_worker.h"

#include <algorithm>
#include <cerrno>

#include "serial/clock.h"

SerialWorker::SerialWorker(Link& link, SerialPort& port) : link_(link), port_(port) {
  link_.WorkerAttached.store(true, std::memory_order_release);
  thread_ = std::thread([this] { Execute(); });
}

SerialWorker::~SerialWorker() { Stop(); }

void SerialWorker::Stop() {
  stop_.store(true, std::memory_order_release);
  link_.WakeWorker();
  if (thread_.joinable()) thread_.join();
  link_.WorkerAttached.store(false, std::memory_order_release);
}

void SerialWorker::Nap(int64_t ms) {
  const uint64_t start = TickMs();
  while (!stop_.load(std::memory_order_acquire)) {
    const int64_t left = ms - ElapsedMs(start);
    if (left <= 0) break;
    SleepMs(std::min<int64_t>(left, 5));
  }
}

void SerialWorker::CountDownSync() {
  uint8_t v = link_.SerialSync.load(std::memory_order_acquire);
  // A compare-exchange, so a fresh 3 from the user-interface thread is never
  // overwritten by a stale count.
  while (v > 0 && !link_.SerialSync.compare_exchange_weak(v, uint8_t(v - 1), std::memory_order_acq_rel)) {
  }
}

void SerialWorker::Execute() {
  while (!stop_.load(std::memory_order_acquire)) Pass();
}

void SerialWorker::Pass() {
  // Pause handshake: stand still, away from the port and the receive ring;
  // a discard of the transmit queue is still carried out.
  while (link_.SerialPause.load(std::memory_order_acquire)) {
    if (stop_.load(std::memory_order_acquire)) return;
    link_.HonourTxDiscard();
    Nap(20);
    CountDownSync();
  }

  // The connection this pass works on: a failure met in it ends this one
  // and no later one.
  passConn_ = link_.ConnId.load(std::memory_order_acquire);
  link_.HonourTxDiscard();
  const uint64_t t0 = TickMs();
  // The stamps others read are on the link's clock; the phases' budgets on
  // the real one.
  link_.SerialLoopTime.store(link_.clock().Now(), std::memory_order_release);
  uint64_t t = t0;
  moved_ = false;

  if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) ReceivePhase(t, t0 + 10);
  TransmitPhase(t, t + 10);

  // Wait for the next pass: it starts as soon as the device has bytes (or
  // room for bytes still waiting in TxRing) or the user-interface thread
  // wakes us, and no later than 20 ms after this one began while there is
  // something to come back for.
  const int64_t elapsed = int64_t(t - t0);
  if (stop_.load(std::memory_order_acquire)) return;
  const int rest = int(std::clamp<int64_t>(kPassMs - elapsed, 0, kPassMs));
  // A device that says it is ready but gives nothing would keep every wait
  // short; after such a pass the wait ignores the device for the rest of it.
  const bool idleWake = deviceWoke_ && !moved_;
  const bool online = link_.ConnState.load(std::memory_order_acquire) == LinkState::Online;
  const bool txWaiting = link_.TxWaiting() > 0;
  // With nothing to send, no quiet handshake to count down and no device
  // that was ready without giving anything (bytes held back for want of
  // room in RxRing), the next pass is due only when something arrives or is
  // asked for: with a port whose wait ends when the device has bytes or
  // goes away, the wait has no time-out, offline or online. (Going online
  // wakes the worker.) Other ports are still looked at every 20 ms.
  const bool park = port_.WaitsForReadiness() && !txWaiting &&
                    link_.SerialSync.load(std::memory_order_acquire) == 0 && !idleWake;
  if (park) {
    link_.SerialLoopTime.store(kParkedLoopTime, std::memory_order_release);
    // A wake-up that came since the flags above were read is still set.
    if (online) deviceWoke_ = port_.WaitForIo(kWaitForever, link_.Wake(), false);
    else {
      link_.Wake().Wait(kWaitForever);
      deviceWoke_ = false;
    }
    link_.SerialLoopTime.store(link_.clock().Now(), std::memory_order_release);
  } else if (online && !idleWake) {
    deviceWoke_ = port_.WaitForIo(rest, link_.Wake(), txWaiting);
  } else {
    link_.Wake().Wait(idleWake ? rest : int(kPassMs));
    deviceWoke_ = false;
  }
  CountDownSync();
}

void SerialWorker::ReceivePhase(uint64_t& t, uint64_t deadline) {
  uint8_t buf[kSerialChunk];
  int32_t got = 0;
  do {
    link_.SerialInRead.store(true, std::memory_order_release);
    int32_t e = 0;
    int err = 0;
    bool closed = false;
    got = 0;

    IoResult q;
    link_.BusyStage.store(kBusyQueue, std::memory_order_release);
    try {
      q = port_.BytesWaiting();
      if (q.notOpen) {
        closed = true;
      } else if (q.hangup) {
        // The device is gone: reported as a failed read.
        e = kReadFailed;
        err = q.err;
      } else if (q.err != 0) {
        e = kQueueFailed;
        err = q.err;
      }
    } catch (...) {
      e = kQueueException;
      err = errno;
    }
    link_.BusyStage.store(kBusyNone, std::memory_order_release);

    if (e == 0 && !closed) {
      // Only what RxRing has room for: the rest stays with the device, whose
      // queue then holds the board back, until the pump has taken bytes.
      const int32_t room = kRxRingSize - 1 - link_.RxWaiting();
      const int32_t n = std::min({q.count, kSerialChunk, room});
      if (q.count > 0 && room == 0) link_.RxThrottled.store(true, std::memory_order_release);
      if (n > 0) {
        link_.BusyStage.store(kBusyRead, std::memory_order_release);
        try {
          IoResult r = port_.Read(buf, n);
          if (r.notOpen) {
            closed = true;
          } else if (r.err != 0) {
            e = kReadFailed;
            err = r.err;
          } else if (r.count == 0) {
            // Bytes were reported but none came: the device went away.
            e = kReadFailed;
            err = EIO;
          } else {
            got = r.count;
          }
        } catch (...) {
          e = kReadException;
          err = errno;
        }
        link_.BusyStage.store(kBusyNone, std::memory_order_release);
      }
    }

    if (e == 0 && got > 0) {
      link_.Received(buf, got, link_.clock().Now());
      moved_ = true;
    }
    if (e != 0) Failure(e, err);

    t = TickMs();
    link_.SerialInRead.store(false, std::memory_order_release);
    if (closed) break;
  } while (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online && got > 0 && t <= deadline);
  // One wake-up for the whole phase: the pump then takes the bytes in one go.
  if (moved_) link_.RxStored();
}

void SerialWorker::TransmitPhase(uint64_t& t, uint64_t deadline) {
  uint8_t buf[kSerialChunk];
  for (;;) {
    // A discard asked for since the last chunk drops its bytes before the
    // next chunk is taken: no byte queued before it is handed to the port
    // later.
    link_.HonourTxDiscard();
    if (!(link_.ConnState.load(std::memory_order_acquire) == LinkState::Online && link_.TxWaiting() > 0 && t < deadline)) break;
    link_.SerialInWrite.store(true, std::memory_order_release);
    int32_t e = 0;
    int err = 0;
    bool stopPhase = false;

    // The chunk goes from the queue straight into the write. None: a discard
    // came while it was taken; take it again.
    const int32_t n = link_.TakeTxChunk(buf, kSerialChunk);
    if (n == 0) {
      link_.SerialInWrite.store(false, std::memory_order_release);
      t = TickMs();
      continue;
    }
    IoResult w;
    link_.BusyStage.store(kBusyWrite, std::memory_order_release);
    try {
      w = port_.Write(buf, n);
      if (w.notOpen) {
        stopPhase = true;
      } else if (w.err != 0) {
        e = kWriteFailed;
        err = w.err;
      }
    } catch (...) {
      e = kWriteException;
      err = errno;
    }
    link_.BusyStage.store(kBusyNone, std::memory_order_release);

    if (e != 0) {
      link_.ConsumeTx(n);  // the bytes of a failed write are lost
      Failure(e, err);
    } else if (!stopPhase) {
      // Bytes the driver could not take yet stay queued for the next pass
      // rather than being dropped.
      link_.ConsumeTx(w.count);
      if (w.count > 0) {
        link_.LastTxTime.store(link_.clock().Now(), std::memory_order_release);
        moved_ = true;
        link_.TxSent();
      }
      if (w.count < n) stopPhase = true;
    }

    t = TickMs();
    link_.SerialInWrite.store(false, std::memory_order_release);
    if (stopPhase) break;
  }
}

void SerialWorker::Failure(int32_t code, int err) {
  // A failure on a connection that was closed meanwhile is no news, and one
  // of an older connection must not end a newer one: only the connection
  // this pass began on, and only while it is still online, is taken offline.
  // The user-interface thread opens a new connection only after this pass
  // has ended (the quiet handshake), so the two checks cannot be overtaken.
  if (link_.ConnId.load(std::memory_order_acquire) != passConn_) return;
  LinkState online = LinkState::Online;
  if (!link_.ConnState.compare_exchange_strong(online, LinkState::Offline, std::memory_order_acq_rel)) return;
  link_.RaiseErrorWords(code, 1, &err);
  link_.BusyStage.store(kBusyClose, std::memory_order_release);
  try {
    port_.Close();
  } catch (...) {
  }
  link_.BusyStage.store(kBusyNone, std::memory_order_release);
  // The window learns at once that the connection ended.
  link_.RxStored();
}
