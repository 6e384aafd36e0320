// SPDX-License-Identifier: MIT
// The link between the user-interface thread and the serial worker under
// unkind timing: a write held before or after the port takes its chunk while
// the queue is flushed or the port closed, a write that waits for the line, a close while
// a call is still inside the port, a failure of an old connection meeting a
// new one, the transmit queue's limits, and the deferred report written from
// two threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fake_serial_port.h"
#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/serial_worker.h"
#include "serial/wake.h"

namespace {

using WriteHold = FakeSerialPort::WriteHold;

std::string Bytes(size_t n, char first) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(first + int(i % 23));
  return s;
}

class LinkSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeSerialPort>();
    port = fake.get();
    conn = std::make_unique<Connection>(*link, std::move(fake));
    worker = std::make_unique<SerialWorker>(*link, conn->Port());
  }
  void TearDown() override {
    port->ReleaseWrite();
    worker->Stop();
  }
  void Connect() {
    // A worker that has not begun a pass yet counts as stuck.
    ASSERT_TRUE(WaitFor([&] { return ElapsedMs(link->SerialLoopTime.load()) < 100; }));
    conn->ConnectTo("fake", 9600, "8-N-1");
    ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  }

  std::unique_ptr<Link> link = std::make_unique<Link>();
  FakeSerialPort* port = nullptr;
  std::unique_ptr<Connection> conn;
  std::unique_ptr<SerialWorker> worker;
};

// ---- a flush or a disconnect racing the worker -------------------------------

enum class Cut { Reset, Disconnect };

struct RaceCase {
  const char* name;
  WriteHold at;
  Cut cut;
  // Of the bytes queued before the cut, how many reach the device: only the
  // chunk already inside the write, whether or not the port has taken it.
  size_t oldSent;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class FlushRace : public LinkSafety, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(FlushRace, NoByteQueuedBeforeTheCutIsSentAfterIt) {
  const RaceCase& c = GetParam();
  Connect();
  port->HoldNextWrite(c.at);
  const std::string old1 = Bytes(200, 'a');
  const std::string old2 = Bytes(200, 'A');
  ASSERT_TRUE(link->QueueTx(old1));
  ASSERT_TRUE(WaitFor([&] { return port->WriteHeld(); }));
  ASSERT_TRUE(link->QueueTx(old2));  // 200 waiting: admitted behind the held chunk

  // The first chunk is inside the write, before or after the port takes it,
  // while the queue is cut; the pause or quiet handshake gives up waiting
  // for it.
  if (c.cut == Cut::Reset) {
    link->FlushRings();
  } else {
    conn->ClosePort();
    EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  }
  EXPECT_EQ(link->TxWaiting(), 0);
  port->ReleaseWrite();
  if (c.cut == Cut::Disconnect) {
    // Back at work (a fresh pass), else the connect reports it busy.
    ASSERT_TRUE(WaitFor([&] { return ElapsedMs(link->SerialLoopTime.load()) < 100; }));
    Connect();
  }

  const std::string fresh = "after the cut\r";
  ASSERT_TRUE(link->QueueTx(fresh));
  const std::string expected = old1.substr(0, c.oldSent) + fresh;
  ASSERT_TRUE(WaitFor([&] { return port->Written().size() >= expected.size(); }));
  SleepMs(60);  // a few more passes: nothing else may follow
  EXPECT_EQ(port->Written(), expected);
  EXPECT_EQ(link->TxWaiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orderings, FlushRace,
    ::testing::Values(RaceCase{"ResetBeforeThePortTakesTheChunk", WriteHold::BeforeTaking, Cut::Reset, 200},
                      RaceCase{"ResetAfterThePortTookTheChunk", WriteHold::AfterTaking, Cut::Reset, 200},
                      RaceCase{"DisconnectBeforeThePortTakesTheChunk", WriteHold::BeforeTaking, Cut::Disconnect, 200},
                      RaceCase{"DisconnectAfterThePortTookTheChunk", WriteHold::AfterTaking, Cut::Disconnect, 200}),
    [](const ::testing::TestParamInfo<RaceCase>& i) { return std::string(i.param.name); });

TEST_F(LinkSafety, FlushDuringAWriteThatWaitsForTheLine) {
  // A slow line: each write takes 400 ms, longer than the pause handshake.
  Connect();
  port->writeDelayMs = 400;
  const std::string old = Bytes(250, 'a') + Bytes(250, 'A');
  ASSERT_TRUE(link->QueueTx(old.substr(0, 250)));
  ASSERT_TRUE(WaitFor([&] { return link->BusyStage.load() == kBusyWrite; }));
  ASSERT_TRUE(link->QueueTx(old.substr(250)));
  link->FlushRings();
  ASSERT_TRUE(link->QueueTx("new"));
  ASSERT_TRUE(WaitFor([&] { return port->Written().size() >= 253; }, 5000));
  port->writeDelayMs = 0;
  SleepMs(60);
  EXPECT_EQ(port->Written(), old.substr(0, 250) + "new");
}

// ---- opening while the worker is still inside a call on the old port --------

TEST_F(LinkSafety, ALateFailureOfTheOldPortLeavesTheNewConnectionAlone) {
  Connect();
  port->HoldNextWrite(WriteHold::AfterTaking);
  port->writeErr = EIO;
  ASSERT_TRUE(link->QueueTx("doomed"));
  ASSERT_TRUE(WaitFor([&] { return port->WriteHeld(); }));
  port->writeErr = 0;

  // The old write has failed but the worker has not acted on it yet; it
  // goes on 100 ms into the new open.
  std::thread releaser([&] {
    SleepMs(100);
    port->ReleaseWrite();
  });
  conn->ConnectTo("fake2", 9600, "8-N-1");
  releaser.join();
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  SleepMs(100);  // several passes on the new connection
  EXPECT_EQ(link->ConnState.load(), LinkState::Online) << "the old port's failure ended the new connection";
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(link->PendingError.load(), 0);

  ASSERT_TRUE(link->QueueTx("ok"));
  EXPECT_TRUE(WaitFor([&] { return port->Written() == "ok"; }));
}

TEST_F(LinkSafety, TheWorkerLeavesANewPortAloneUntilItIsConfigured) {
  Connect();
  // The worker hangs in a queue query on the old port; the new open takes
  // a while, a step failing once and retried after 300 ms.
  port->queueDelayMs = 200;
  port->Deliver("old");
  ASSERT_TRUE(WaitFor([&] { return link->BusyStage.load() == kBusyQueue; }));
  port->queueDelayMs = 0;
  port->setupErr = EIO;
  port->setupFailures = 1;
  conn->askAbortRetryIgnore = [](const std::string&) {
    SleepMs(300);
    return int(AnswerRetry);
  };
  conn->ConnectTo("fake2", 9600, "8-N-1");
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  EXPECT_EQ(port->callsWhileConfiguring.load(), 0) << "the worker used the new port before it was configured";
}

TEST_F(LinkSafety, AFailureOnTheCurrentConnectionStillEndsIt) {
  Connect();
  port->writeErr = EIO;
  ASSERT_TRUE(link->QueueTx("x"));
  ASSERT_TRUE(WaitFor([&] { return link->ConnState.load() == LinkState::Offline; }));
  EXPECT_EQ(link->PendingError.load(), kWriteFailed);
  EXPECT_EQ(link->ErrorData[0].load(), EIO);
  EXPECT_FALSE(port->IsOpen());
}

// ---- closing under a stuck call ---------------------------------------------

TEST_F(LinkSafety, ClosingUnderAStuckWriteIsBoundedAndReportedAsBusy) {
  Connect();
  port->writeDelayMs = 3000;
  ASSERT_TRUE(link->QueueTx("slow"));
  ASSERT_TRUE(WaitFor([&] { return link->BusyStage.load() == kBusyWrite; }));

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    conn->ClosePort();
    closed = true;
  });
  // The close returns while the write is still inside the port...
  ASSERT_TRUE(WaitFor([&] { return closed.load(); }, 2500));
  EXPECT_EQ(link->BusyStage.load(), kBusyWrite) << "the close overwrote the worker's stage";
  closer.join();
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(port->IsOpen());
  // ...and says what the worker is stuck in.
  EXPECT_EQ(link->PendingError.load(), kErrBusy);
  EXPECT_EQ(link->ErrorData[0].load(), kBusyWrite);
  EXPECT_EQ(link->ErrorData[2].load(), 1);

  // A connect while it is still stuck opens nothing.
  conn->ConnectTo("fake", 9600, "8-N-1");
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  port->writeDelayMs = 0;
  ASSERT_TRUE(WaitFor([&] { return link->BusyStage.load() == kBusyNone; }, 5000));
}

// The termios port: a call that stays inside (here the worker's wait between
// passes) keeps its descriptor until it leaves, and the close does not wait
// for it beyond its bound.
// Descriptors of this process open on `path` (the pair keeps one of its own).
int DescriptorsOn(const std::string& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2) == path) ++n;
  }
  return n;
}

TEST(PosixPortClose, ACallStillInsideKeepsItsDescriptorAndTheCloseIsBounded) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int before = DescriptorsOn(pty.slavePath());
  auto port = MakePosixSerialPort();
  ASSERT_EQ(port->Open(pty.slavePath()), 0);
  ASSERT_EQ(DescriptorsOn(pty.slavePath()), before + 1);
  auto wake = MakeWakeSignal();
  std::atomic<bool> inside{false};
  std::thread caller([&] {
    inside = true;
    port->WaitForIo(8000, *wake, false);
    inside = false;
  });
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  SleepMs(20);  // into the poll

  port->Close();
  EXPECT_TRUE(inside.load()) << "the close waited for the call to leave";
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(DescriptorsOn(pty.slavePath()), before + 1) << "the descriptor was freed under the call";

  wake->Signal();
  caller.join();
  EXPECT_EQ(DescriptorsOn(pty.slavePath()), before) << "the last call out closes it";

  // The device is free again: it opens once more.
  EXPECT_EQ(port->Open(pty.slavePath()), 0);
  port->Close();
  EXPECT_EQ(DescriptorsOn(pty.slavePath()), before);
}

// ---- the transmit queue's limits ----------------------------------------------

TEST(TransmitQueue, RefusesWhatDoesNotFit) {
  auto link = std::make_unique<Link>();
  EXPECT_FALSE(link->QueueTx(std::string(256, 'x')));
  EXPECT_FALSE(link->QueueTx(std::string(20000, 'x')));
  EXPECT_EQ(link->TxWaiting(), 0);
  EXPECT_EQ(link->TxHead.load(), 0);
  EXPECT_TRUE(link->QueueTx(std::string(255, 'x')));
  EXPECT_EQ(link->TxWaiting(), 255);

  // Discards that no worker carries out leave the bytes in the ring: the
  // room runs out before anything is overwritten.
  auto fresh = std::make_unique<Link>();
  int queued = 0;
  while (fresh->QueueTx(std::string(255, 'y'))) {
    ++queued;
    fresh->DiscardTx();
    ASSERT_LT(queued, 100);
  }
  EXPECT_EQ(queued, (kTxRingSize - 1) / 255);
  EXPECT_EQ(fresh->TxTail.load(), 0);
  EXPECT_EQ(fresh->TxWaiting(), 0);
  // One by one the last few still fit.
  EXPECT_TRUE(fresh->QueueTx(std::string((kTxRingSize - 1) % 255, 'z')));
  EXPECT_FALSE(fresh->QueueTx("!"));
}

TEST(TransmitQueue, ARefusedReplyIsCounted) {
  auto link = std::make_unique<Link>();
  ASSERT_TRUE(link->QueueTxOrCount(std::string(100, 'x')));
  EXPECT_EQ(link->TxDropped.load(), 0);
  // 100 waiting and nobody sends: a 6-byte reply is refused after its wait.
  EXPECT_FALSE(link->QueueTxOrCount("\x1b[1;1R"));
  EXPECT_FALSE(link->QueueTxOrCount(std::string(300, 'x')));
  EXPECT_EQ(link->TxDropped.load(), 2);
  EXPECT_EQ(link->TxWaiting(), 100);
}

TEST(TransmitQueue, ADiscardCountsAtOnceAndKeepsWhatFollows) {
  auto link = std::make_unique<Link>();
  ASSERT_TRUE(link->QueueTx("old"));
  link->DiscardTx();
  EXPECT_EQ(link->TxWaiting(), 0);
  ASSERT_TRUE(link->QueueTx("new"));
  EXPECT_EQ(link->TxWaiting(), 3);
  // The worker's side: it drops the old bytes before it takes a chunk.
  EXPECT_TRUE(link->HonourTxDiscard());
  EXPECT_FALSE(link->HonourTxDiscard());
  uint8_t buf[16];
  const int32_t n = link->PeekTx(buf, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), "new");

  // A discard the worker sees only after it sent past its mark moves
  // nothing back.
  link->ConsumeTx(n);
  ASSERT_TRUE(link->QueueTx("abc"));
  link->DiscardTx();                   // mark after "abc"
  ASSERT_TRUE(link->QueueTx("de"));
  link->ConsumeTx(4);                  // "abcd" went out in a chunk taken before
  EXPECT_TRUE(link->HonourTxDiscard());
  EXPECT_EQ(link->TxWaiting(), 1);     // "e" only

  // The chunk the worker takes: a discard still pending is carried out
  // instead, and the next take starts after its mark.
  link->ConsumeTx(1);
  ASSERT_TRUE(link->QueueTx("old"));
  link->DiscardTx();
  ASSERT_TRUE(link->QueueTx("new"));
  EXPECT_EQ(link->TakeTxChunk(buf, 16), 0);
  const int32_t m = link->TakeTxChunk(buf, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(m)), "new");
  EXPECT_EQ(link->TxWaiting(), 3) << "taking a chunk consumes nothing";
}

// ---- the deferred report from two threads -------------------------------------

TEST(DeferredReport, ACodeIsAlwaysTakenWithItsOwnNumbers) {
  auto link = std::make_unique<Link>();
  std::atomic<bool> stop{false};
  auto writer = [&](int32_t code, int32_t word) {
    while (!stop.load()) link->RaiseError(code, word, word, word, word);
  };
  std::thread a(writer, 101, 1);
  std::thread b(writer, 10, 2);
  int taken = 0;
  const uint64_t start = TickMs();
  while (taken < 20000 && ElapsedMs(start) < 1000) {
    std::array<int32_t, 4> d{};
    const int32_t code = link->TakeError(d);
    if (code == 0) continue;
    ++taken;
    const int32_t want = code == 101 ? 1 : 2;
    ASSERT_EQ(d, (std::array<int32_t, 4>{want, want, want, want})) << "code " << code;
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_GT(taken, 0);

  // A writer that sets fewer words leaves the rest as they were.
  std::array<int32_t, 4> d{};
  link->TakeError(d);
  link->RaiseError(kErrFontTooLarge, 1, 2, 3, 4);
  const int32_t three[3] = {7, 0, 1};
  link->RaiseErrorWords(kErrBusy, 3, three);
  EXPECT_EQ(link->TakeError(d), kErrBusy);
  EXPECT_EQ(d, (std::array<int32_t, 4>{7, 0, 1, 4}));
  EXPECT_EQ(link->TakeError(d), 0);
  EXPECT_EQ(d, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

}  // namespace
