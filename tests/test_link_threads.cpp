// SPDX-License-Identifier: MIT
// The rings and the transmit queue shared with the serial worker.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QCoreApplication>

#include "manual_clock.h"
#include "loop/qt_event_loop.h"
#include "terminal/rx_wakeup.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "serial/wake.h"

namespace {

// Drains the transmit ring as the worker would: peek up to 256 bytes, consume exactly what was
// peeked, and stop when a peek returns zero, so the result holds every queued byte in order, even
// across the wrap.
std::string drainTx(Link& link) {
  std::string out;
  uint8_t buf[256];
  for (;;) {
    int32_t n = link.PeekTx(buf, 256);
    if (n == 0) break;
    out.append(reinterpret_cast<char*>(buf), size_t(n));
    link.ConsumeTx(n);
  }
  return out;
}

// Pushes kRxRingSize + 10 bytes at once; only kRxRingSize - 1 are kept, and a push onto the full
// ring leaves RxHead where it was, so extra bytes are dropped instead of overwriting unread ones.
TEST(Rings, RxHoldsAtMostSizeMinusOneAndDropsTheRest) {
  auto link = std::make_unique<Link>();
  std::vector<uint8_t> data(kRxRingSize + 10, 'a');
  link->PushRx(data.data(), int32_t(data.size()));
  EXPECT_EQ(link->RxWaiting(), kRxRingSize - 1);
  int32_t head = link->RxHead.load();
  uint8_t b = 'z';
  link->PushRx(&b, 1);
  EXPECT_EQ(link->RxHead.load(), head);
}

TEST(Rings, IndicesWrapAround) {
  auto link = std::make_unique<Link>();
  // Both indices start two short of the end, so four bytes fill the last two slots and then slots
  // 0 and 1, leaving the head at (kRxRingSize - 2 + 4) mod kRxRingSize = 2.
  link->RxHead = kRxRingSize - 2;
  link->RxTail = kRxRingSize - 2;
  const uint8_t bytes[] = {1, 2, 3, 4};
  link->PushRx(bytes, 4);
  EXPECT_EQ(link->RxHead.load(), 2);
  EXPECT_EQ(link->RxWaiting(), 4) << "count across the wrap (the status line's fill level)";
  uint8_t b;
  std::string got;
  while (link->PopRx(b)) got.push_back(char(b));
  EXPECT_EQ(got, std::string("\x01\x02\x03\x04"));

  // Starting one slot short of the end, "xyz" takes the last slot and then slots 0 and 1, so the
  // head ends at 2.
  link->TxHead = kTxRingSize - 1;
  link->TxTail = kTxRingSize - 1;
  ASSERT_TRUE(link->QueueTx("xyz"));
  EXPECT_EQ(link->TxHead.load(), 2);
  EXPECT_EQ(link->TxWaiting(), 3);
  EXPECT_EQ(drainTx(*link), "xyz");
}

TEST(Rings, QueueTxAdmitsWhileFewerThanLengthPlus16AreWaiting) {
  auto link = std::make_unique<Link>();
  std::string big(255, 'x');
  link->TxHead = 270;  // 270 waiting: a 255-byte string still fits the rule
  EXPECT_TRUE(link->QueueTx(big));
  link->TxTail = 0;
  // With 271 waiting, a 255-byte string needs fewer than 255 + 16 = 271 waiting, so it is refused;
  // with 270 it was admitted.
  link->TxHead = 271;
  ManualClock clock;
  // On the ManualClock the refused call's wait is measured directly: over 200 ms and at most 220
  // ms before giving up.
  link->setClock(clock);
  uint64_t start = clock.Now();
  EXPECT_FALSE(link->QueueTx(big));
  EXPECT_GT(clock.Elapsed(start), 200);
  EXPECT_LE(clock.Elapsed(start), 220) << "a refused send must not hold the window for long";
  EXPECT_EQ(link->TxHead.load(), 271);  // nothing queued
  // A drain during the wait lets it through.
  link->TxHead = 40;
  // With 40 waiting, a 10-byte string needs fewer than 26, so it waits; at the third pause the
  // tail catches up to the head and it goes through. Three pauses making 60 ms means each pause
  // advances the clock by 20.
  int pauses = 0;
  clock.onSleep = [&] {
    if (++pauses == 3) link->TxTail.store(40);
  };
  start = clock.Now();
  EXPECT_TRUE(link->QueueTx(std::string(10, 'k')));
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(clock.Elapsed(start), 60);
}

TEST(Rings, ReceivedBytesAreStampedStoredAndCountTheEchoedLineFeeds) {
  auto link = std::make_unique<Link>();
  // The four LFs count the paste counter down from 2 to 0 and stop there; all six bytes are still
  // stored, and LastRxTime takes the stamp passed in.
  link->PasteCrCount = 2;
  const std::string bytes = "a\nb\n\n\n";
  link->Received(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 12345);
  EXPECT_EQ(link->LastRxTime.load(), 12345u);
  EXPECT_EQ(link->PasteCrCount.load(), 0) << "counted down to zero, never below";
  EXPECT_EQ(link->RxWaiting(), int32_t(bytes.size()));
  link->PasteCrCount = 5;
  link->Received(reinterpret_cast<const uint8_t*>("\r\r"), 2, 12346);
  EXPECT_EQ(link->PasteCrCount.load(), 5) << "a CR is not the echo";
}

TEST(Rings, FlushRingsWaitsForTheWorkerThenEmptiesBoth) {
  auto link = std::make_unique<Link>();
  const uint8_t d[] = {1, 2, 3};
  link->PushRx(d, 3);
  ASSERT_TRUE(link->QueueTx("abc"));
  std::atomic<bool> stop{false};
  // Stands in for the worker's answer to a pause, so FlushRings sees the handshake completed and
  // returns true.
  std::thread worker([&] {  // counts SerialSync down like the serial worker's idle step
    while (!stop) {
      if (link->SerialPause && link->SerialSync > 0) link->SerialSync--;
      SleepMs(5);
    }
  });
  link->FlushRings();
  stop = true;
  worker.join();
  EXPECT_TRUE(link->RxEmpty());
  EXPECT_EQ(link->TxWaiting(), 0);
  EXPECT_FALSE(link->SerialPause.load());

  // With no worker answering, it gives up after 300 ms and flushes anyway.
  ManualClock clock;
  // With no thread answering, FlushRings returns false after just over 300 ms on the manual clock,
  // but still empties the receive ring.
  link->setClock(clock);
  link->PushRx(d, 3);
  const uint64_t start = clock.Now();
  EXPECT_FALSE(link->FlushRings());
  EXPECT_GT(clock.Elapsed(start), 300);
  EXPECT_LE(clock.Elapsed(start), 302);
  EXPECT_TRUE(link->RxEmpty());
}

// ---- waking the serial worker, and the pump ----------------------------------

TEST(WakeSignal, SignalsCountAsOneUntilTaken) {
  auto wake = MakeWakeSignal();
  // Wait(0) only polls; the two signals before it are taken as one.
  EXPECT_FALSE(wake->Wait(0));
  wake->Signal();
  wake->Signal();
  EXPECT_TRUE(wake->Wait(0));
  EXPECT_FALSE(wake->Wait(0)) << "the wait took the signal";

  wake->Signal();
  // Clear drops a pending signal, so the next poll finds nothing.
  wake->Clear();
  EXPECT_FALSE(wake->Wait(0));

  // A signal from another thread ends a long wait.
  std::thread other([&] {
    SleepMs(20);
    wake->Signal();
  });
  const uint64_t start = TickMs();
  EXPECT_TRUE(wake->Wait(5000));
  EXPECT_LT(ElapsedMs(start), 5000);
  other.join();
}

TEST(WakeSignal, QueueingAndPausingWakeTheWorker) {
  auto link = std::make_unique<Link>();
  // The link's wake signal starts clear; queueing a byte sets it, and so does a pause request.
  EXPECT_FALSE(link->Wake().Wait(0));
  ASSERT_TRUE(link->QueueTx("k"));
  EXPECT_TRUE(link->Wake().Wait(0));

  link->PauseSerial();  // no worker answers: gives up after 300 ms
  EXPECT_TRUE(link->Wake().Wait(0));
  link->ResumeSerial();
}

TEST(RxWakeup, OneCallUntilTheUserInterfaceTakesIt) {
  auto link = std::make_unique<Link>();
  std::atomic<int> calls{0};
  // A hundred stores from another thread make one call, because the wakeup stays pending until
  // RxWakeupTaken; the next store after that calls again.
  link->onRxStored = [&] { ++calls; };
  const uint8_t d[] = {'a'};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      link->PushRx(d, 1);
      link->RxStored();
    }
  });
  worker.join();
  EXPECT_EQ(calls.load(), 1);
  link->RxWakeupTaken();
  link->RxStored();
  EXPECT_EQ(calls.load(), 2);
}

TEST(RxWakeup, PostsOneQueuedCallToTheReceiversThread) {
  auto link = std::make_unique<Link>();
  QtEventLoop loop;
  int runs = 0;
  bool pendingWhileRunning = true;
  // The handler sees RxWakeupPending already false, so the flag is cleared before the posted call
  // runs and bytes stored meanwhile post another call; fifty stores still give one run.
  PostRxWakeups(*link, loop, [&] {
    ++runs;
    pendingWhileRunning = link->RxWakeupPending.load();
  });
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) link->RxStored();
  });
  worker.join();
  EXPECT_EQ(runs, 0) << "the call waits for the receiver's event loop";
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(pendingWhileRunning) << "bytes stored while the handler runs post a new call";
  link->RxStored();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 2);
}

// Calls posted from other threads run on the loop's thread, each thread's in
// the order it posted them; a call posted by a running call runs after it;
// calls still waiting when the loop goes are dropped. Run under
// the thread checker, this also shows the hand-over is one it can see.
TEST(QtEventLoopPost, CallsFromOtherThreadsRunOnTheLoopsThreadInOrder) {
  // Four threads each post 500 calls that note their index and whether they ran off the loop's
  // thread.
  constexpr int kThreads = 4, kCalls = 500;
  std::vector<std::vector<int>> seen(kThreads);
  int offThread = 0;
  const auto home = std::this_thread::get_id();
  {
    QtEventLoop loop;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i)
          loop.post([&, t, i] {
            if (std::this_thread::get_id() != home) ++offThread;
            seen[t].push_back(i);
          });
      });
    for (auto& p : posters) p.join();
    QCoreApplication::processEvents();
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(seen[t].size(), size_t(kCalls)) << "thread " << t;
      for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[t][size_t(i)], i) << "thread " << t;
    }
    EXPECT_EQ(offThread, 0);

    bool innerRan = false, innerRanWithOuter = true;
    // innerRanWithOuter takes innerRan as the outer call ends, so false shows the inner call did
    // not run inside it; the second processEvents gives the inner call its turn.
    loop.post([&] {
      loop.post([&] { innerRan = true; });
      innerRanWithOuter = innerRan;
    });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(innerRanWithOuter);
    EXPECT_TRUE(innerRan) << "a call posted by a running call is not lost";

    loop.post([&] { ++offThread; });  // still waiting when the loop goes
  }
  // After the loop has gone, processing events must not run the call left waiting, so offThread
  // stays zero.
  QCoreApplication::processEvents();
  EXPECT_EQ(offThread, 0);
}

TEST(FramePacer, PaintsAtOnceAfterAQuietSpellThenOncePerFrame) {
  FramePacer pacer;
  const uint64_t t0 = 100000;
  // Due gives the milliseconds until the next paint: 0 with no paint yet, kFrameMs - 1 one
  // millisecond after a paint, and 0 again once a frame or a quiet spell has passed.
  EXPECT_EQ(pacer.Due(t0), 0);
  pacer.Painted(t0);
  EXPECT_EQ(pacer.Due(t0 + 1), FramePacer::kFrameMs - 1);
  EXPECT_EQ(pacer.Due(t0 + 10), FramePacer::kFrameMs - 10);
  EXPECT_EQ(pacer.Due(t0 + FramePacer::kFrameMs), 0);
  EXPECT_EQ(pacer.Due(t0 + 5000), 0);
}

}  // namespace
