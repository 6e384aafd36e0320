// SPDX-License-Identifier: MIT
// The serial link end to end: a pseudo-terminal plays the board, the real
// termios port, the serial worker and the connection work the program's side.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <thread>

#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "forwarding_port.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/serial_worker.h"

namespace {

// The status strip's modem-line text for what the connection reads.
std::string ModemText(Connection& c) {
  ModemLines m;
  const bool ok = c.ReadModemLines(m);
  return ModemLinesText(ok, m.dtr, m.rts, m.cts, m.dsr);
}

// The real port, with the sizes of the reads and the pass each fell in noted.
class WatchedPort : public ForwardingPort {
 public:
  explicit WatchedPort(Link& link) : link_(link) {}
  struct ReadNote {
    int32_t count;
    uint64_t pass;
    uint64_t at;
  };
  std::vector<ReadNote> Reads() {
    std::lock_guard<std::mutex> g(m_);
    return reads_;
  }
  void ClearReads() {
    std::lock_guard<std::mutex> g(m_);
    reads_.clear();
  }
  std::atomic<int> breaksOn{0}, breaksOff{0};

  IoResult Read(uint8_t* buf, int32_t count) override {
    IoResult r = real_->Read(buf, count);
    if (r.count > 0) {
      std::lock_guard<std::mutex> g(m_);
      reads_.push_back({r.count, link_.SerialLoopTime.load(), TickMs()});
    }
    return r;
  }
  int SetBreak(bool on) override {
    ++(on ? breaksOn : breaksOff);
    return real_->SetBreak(on);
  }

 private:
  Link& link_;
  std::mutex m_;
  std::vector<ReadNote> reads_;
};

std::string PatternBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  return s;
}

class SerialE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<Link>();
    auto p = std::make_unique<WatchedPort>(*link);
    port = p.get();
    conn = std::make_unique<Connection>(*link, std::move(p));
    conn->showMessage = [this](const std::string& t) { shown.push_back(t); };
    conn->askAbortRetryIgnore = [this](const std::string& t) {
      asked.push_back(t);
      return int(AnswerAbort);
    };
    conn->runConnectDialog = [this](std::string&, int32_t&, std::string&) {
      ++dialogs;
      return false;
    };
    worker = std::make_unique<SerialWorker>(*link, conn->Port());
    ASSERT_TRUE(WaitFor([&] { return link->SerialLoopTime.load() != 0; }));
  }
  void TearDown() override {
    worker.reset();
    conn.reset();
  }

  void Connect(PtyPair& pty) {
    ASSERT_TRUE(pty.ok());
    conn->OpenPort(pty.slavePath(), 38400, 8, 0, 1);
    ASSERT_EQ(link->ConnState.load(), LinkState::Online) << (shown.empty() ? "" : shown.back());
  }

  // Everything the receive ring holds once `n` bytes have arrived.
  std::string TakeRx(size_t n, int64_t ms = 3000) {
    std::string out;
    const uint64_t start = TickMs();
    uint8_t b;
    while (out.size() < n && ElapsedMs(start) <= ms) {
      if (link->PopRx(b)) out.push_back(char(b));
      else SleepMs(1);
    }
    return out;
  }

  std::unique_ptr<Link> link;
  WatchedPort* port = nullptr;
  std::unique_ptr<Connection> conn;
  std::unique_ptr<SerialWorker> worker;
  std::vector<std::string> shown, asked;
  int dialogs = 0;
};

TEST_F(SerialE2E, ConnectsAndCarriesBytesBothWaysInOrder) {
  PtyPair pty;
  Connect(pty);
  EXPECT_EQ(conn->LinkPort, pty.slavePath());
  EXPECT_EQ(conn->LinkBaud, 38400);
  EXPECT_EQ(conn->LastPort, pty.slavePath());
  EXPECT_EQ(conn->LastFormat, "8-N-1");
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(asked.empty());

  ASSERT_TRUE(pty.write("> hello\r\n"));
  EXPECT_EQ(TakeRx(9), "> hello\r\n");
  EXPECT_GT(link->LastRxTime.load(), conn->OpenTime - 1);

  // Keystrokes and a longer reply, each queued as the producers do.
  std::string sent;
  for (int i = 0; i < 8; ++i) {
    std::string piece = PatternBytes(200, unsigned(i));
    ASSERT_TRUE(link->QueueTx(piece));
    sent += piece;
  }
  EXPECT_EQ(pty.read(sent.size(), std::chrono::milliseconds(3000)), sent);
  EXPECT_TRUE(WaitFor([&] { return link->TxWaiting() == 0; }));
}

TEST_F(SerialE2E, SixHundredQueuedBytesArriveAs250250100InOnePass) {
  PtyPair pty;
  Connect(pty);
  link->PauseSerial();
  const std::string data = PatternBytes(600, 7);
  ASSERT_TRUE(pty.write(data));
  SleepMs(100);  // the pty hands bytes to the reader side a moment after the write
  port->ClearReads();
  link->ResumeSerial();

  EXPECT_EQ(TakeRx(600), data);
  auto reads = port->Reads();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].count, 250);
  EXPECT_EQ(reads[1].count, 250);
  EXPECT_EQ(reads[2].count, 100);
  // One pass, unless the machine held the worker back past the phase's 10 ms.
  if (reads[2].at - reads[0].at < 10) {
    EXPECT_EQ(reads[0].pass, reads[2].pass);
  }
}

TEST_F(SerialE2E, BurstsLargerThanOnePassArriveWholeBothWays) {
  PtyPair pty;
  Connect(pty);

  const std::string down = PatternBytes(40000, 11);
  std::thread board([&] { pty.write(down); });
  EXPECT_EQ(TakeRx(down.size(), 10000), down);
  board.join();

  // Up: the board reads while the terminal keeps queueing.
  std::string up;
  for (int i = 0; i < 40; ++i) up += PatternBytes(250, unsigned(100 + i));
  std::string got;
  std::thread reader([&] { got = pty.read(up.size(), std::chrono::milliseconds(10000)); });
  for (size_t pos = 0; pos < up.size();) {
    if (link->QueueTx(std::string_view(up).substr(pos, 250))) pos += 250;
  }
  reader.join();
  EXPECT_EQ(got, up);
}

TEST_F(SerialE2E, ReceivedLineFeedsCountDownThePasteCounter) {
  PtyPair pty;
  Connect(pty);
  link->PasteCrCount.store(1);
  ASSERT_TRUE(pty.write("OK\r\n"));
  EXPECT_EQ(TakeRx(4), "OK\r\n");
  EXPECT_EQ(link->PasteCrCount.load(), 0);
  ASSERT_TRUE(pty.write("\n"));
  EXPECT_EQ(TakeRx(1), "\n");
  EXPECT_EQ(link->PasteCrCount.load(), 0);
  // A lone CR is no echo of a line; a board that echoes a bare LF paces too.
  link->PasteCrCount.store(1);
  ASSERT_TRUE(pty.write("\r"));
  EXPECT_EQ(TakeRx(1), "\r");
  EXPECT_EQ(link->PasteCrCount.load(), 1);
  ASSERT_TRUE(pty.write("\n"));
  EXPECT_EQ(TakeRx(1), "\n");
  EXPECT_EQ(link->PasteCrCount.load(), 0);
}

TEST_F(SerialE2E, VanishedDeviceGivesOneReportAndReconnectWorks) {
  ErrorReporter reporter(*link, *conn);
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  ASSERT_TRUE(pty->write("before\n"));
  EXPECT_EQ(TakeRx(7), "before\n");
  ASSERT_TRUE(link->QueueTx("x"));
  EXPECT_EQ(pty->read(1, std::chrono::milliseconds(2000)), "x");

  pty->closeMaster();
  ASSERT_TRUE(WaitFor([&] { return link->ConnState.load() == LinkState::Offline; }));
  // The worker goes offline first, then records the error and closes.
  ASSERT_TRUE(WaitFor([&] { return !conn->Port().IsOpen() && link->BusyStage.load() == 0; }));
  EXPECT_EQ(link->PendingError.load(), kReadFailed);
  EXPECT_EQ(link->ErrorData[0].load(), EIO);
  EXPECT_FALSE(conn->Port().IsOpen());
  EXPECT_EQ(link->BusyStage.load(), 0);
  // The connection's own record still names the port until DISCONNECT.
  EXPECT_EQ(conn->LastPort, pty->slavePath());

  auto first = reporter.Tick();
  ASSERT_EQ(first.size(), 1u);
  // What failed, on which port, the system's reason and that the device went.
  EXPECT_EQ(first[0], "\r      Reading from the serial port failed:      \r      " + pty->slavePath() +
                          "      \r      (5)  \"Input/output error\"      \r\r      The device has gone away (unplugged "
                          "or reset).      \r      The port was closed; connect again when it is back.      \r");
  SleepMs(100);
  EXPECT_TRUE(reporter.Tick().empty());
  EXPECT_EQ(link->PendingError.load(), 0);

  // Plugged in again (a new device): everything works as before.
  PtyPair again;
  Connect(again);
  ASSERT_TRUE(again.write("after\n"));
  EXPECT_EQ(TakeRx(6), "after\n");
  ASSERT_TRUE(link->QueueTx("AT\r"));
  EXPECT_EQ(again.read(3, std::chrono::milliseconds(2000)), "AT\r");
  EXPECT_TRUE(reporter.Tick().empty());
}

TEST_F(SerialE2E, DeviceMissingCheckClosesOnceAndReportsOnce) {
  ErrorReporter reporter(*link, *conn);
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  const std::string path = pty->slavePath();

  EXPECT_TRUE(reporter.Tick().empty());  // present: nothing to say

  // Keep the worker away so the path check is the one to notice.
  link->PauseSerial();
  pty->closeMaster();
  ASSERT_TRUE(WaitFor([&] { return !PathExists(path); }));
  auto msgs = reporter.Tick();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], DeviceMissingText(path));
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(conn->Port().IsOpen());
  EXPECT_EQ(conn->LinkPort, "");
  EXPECT_EQ(conn->LastPort, path);  // remembered for CONNECT once it is back

  link->ResumeSerial();
  SleepMs(100);
  EXPECT_EQ(link->PendingError.load(), 0);
  EXPECT_TRUE(reporter.Tick().empty());
}

TEST_F(SerialE2E, DisconnectAndQuickReconnect) {
  PtyPair pty;
  Connect(pty);
  conn->DisconnectCommand();
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(conn->Port().IsOpen());
  EXPECT_EQ(conn->LinkPort, "");
  EXPECT_EQ(conn->LinkBaud, 0);
  conn->DisconnectCommand();  // offline: nothing happens
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);

  // Bytes queued while offline wait for the next connection.
  ASSERT_TRUE(link->QueueTx("queued"));
  SleepMs(60);
  EXPECT_EQ(link->TxWaiting(), 6);

  conn->ConnectCommand(false);
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  EXPECT_EQ(conn->LinkPort, pty.slavePath());
  EXPECT_EQ(pty.read(6, std::chrono::milliseconds(2000)), "queued");

  // From the menu the dialog is shown, even with a remembered port; it is
  // cancelled here, so nothing changes (CONNECT is only offered offline).
  conn->DisconnectCommand();
  conn->ConnectCommand(true);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
}

TEST_F(SerialE2E, ModemLinesAndBreakOnAPseudoTerminal) {
  PtyPair pty;
  Connect(pty);
  // A pseudo-terminal has no modem lines.
  EXPECT_EQ(ModemText(*conn), "--- --- --- ---");
  conn->EscapeCommFunction(SETDTR);  // fails quietly
  conn->EscapeCommFunction(CLRRTS);
  EXPECT_EQ(link->ConnState.load(), LinkState::Online);

  int64_t breakTimer = 0;
  int ticks = 0;
  while (breakTimer != -1) {
    conn->BreakTick(breakTimer);
    ++ticks;
  }
  EXPECT_EQ(ticks, 14);
  EXPECT_EQ(port->breaksOn.load(), 1);
  EXPECT_EQ(port->breaksOff.load(), 1);

  // The line still works after the break.
  ASSERT_TRUE(pty.write("ok"));
  EXPECT_EQ(TakeRx(2), "ok");
}

}  // namespace
