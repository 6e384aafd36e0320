// SPDX-License-Identifier: MIT
#pragma once
// The serial worker: the only code that reads and writes the open device.
// Each pass has a receive phase that moves what the device has queued into
// RxRing in chunks of at most 250 bytes, then a transmit phase that sends
// what waits in TxRing, each phase taking new chunks for at most 10 ms.
// Between passes it waits on the device and on the link's wake-up: a pass
// starts as soon as bytes arrive or are queued for sending, and at least
// every 20 ms while bytes wait to be sent or taken or a handshake is
// counted down; with nothing of that, on a port that reports readiness, it
// waits without a time-out (Link::SerialLoopTime then says so). It stamps
// the times and flags the status line reads, counts received line feeds
// for the paste engine, names the port call it is inside
// (BusyStage), tells the user-interface thread when it stored bytes and,
// when a port call fails, takes the connection offline, closes the device
// and leaves the code 101..106 for the deferred report.
#include <atomic>
#include <cstdint>
#include <thread>

#include "serial/link.h"
#include "serial/port.h"

// Failure codes left in PendingError.
enum SerialFailure : int32_t {
  kQueueFailed = 101,
  kQueueException = 102,
  kReadFailed = 103,
  kReadException = 104,
  kWriteFailed = 105,
  kWriteException = 106,
};

// Values of BusyStage.
enum BusyStages : int32_t {
  kBusyNone = 0,
  kBusyClose = 1,
  kBusyRead = 6,
  kBusyWrite = 7,
  kBusyQueue = 8,
};

inline constexpr int32_t kSerialChunk = 250;
// The longest time between two passes.
inline constexpr int64_t kPassMs = 20;

class SerialWorker {
 public:
  // Starts running at once; idles while Link::ConnState is Offline.
  SerialWorker(Link& link, SerialPort& port);
  // Stops the worker and waits for it.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void Stop();

 private:
  void Execute();
  void Pass();
  void ReceivePhase(uint64_t& t, uint64_t deadline);
  void TransmitPhase(uint64_t& t, uint64_t deadline);
  void Failure(int32_t code, int err);
  void CountDownSync();
  // Sleeps `ms`, waking early when asked to stop.
  void Nap(int64_t ms);

  Link& link_;
  SerialPort& port_;
  std::atomic<bool> stop_{false};
  // The last wait ended because the device was ready; the pass since moved
  // bytes. Worker thread only.
  bool deviceWoke_ = false;
  bool moved_ = false;
  // The connection (Link::ConnId) the current pass began on. Worker only.
  uint32_t passConn_ = 0;
  std::thread thread_;
};
