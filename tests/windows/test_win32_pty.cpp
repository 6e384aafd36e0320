// SPDX-License-Identifier: MIT
// The Win32 port on a real line: a Linux pseudo-terminal linked into Wine as
// a COM port by pty_peer.py, which echoes what it receives and hangs up on
// request (SKELBO_TEST_PORT, SKELBO_TEST_CONTROL).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/port.h"
#include "serial/ports.h"
#include "serial/serial_worker.h"

namespace {

// Polls each millisecond with the serial clock helpers until done() holds or ms pass; false means
// time ran out.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  const uint64_t start = TickMs();
  while (!done()) {
    if (ElapsedMs(start) > ms) return false;
    SleepMs(1);
  }
  return true;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable gives an empty string, which SetUp takes as "not run through the peer".
  return v ? v : "";
}

// Reads what arrives until `count` bytes are in or the time is up.
std::string ReadSome(SerialPort& port, size_t count, int ms = 3000) {
  std::string got;
  WaitFor(
      [&] {
        uint8_t buf[256];
        IoResult q = port.BytesWaiting();
        // Reads only what the queue reports, up to 256 bytes a pass; a failed or empty query just
        // checks the count. What was read is returned even on timeout, so callers compare the text
        // itself.
        if (q.err || q.count == 0) return got.size() >= count;
        IoResult r = port.Read(buf, std::min<int32_t>(q.count, sizeof buf));
        got.append(reinterpret_cast<char*>(buf), size_t(r.count));
        return got.size() >= count;
      },
      ms);
  return got;
}

std::unique_ptr<SerialPort> OpenLine(const std::string& name) {
  auto port = MakeSerialPort();
  // EXPECT rather than ASSERT, so a failed step is reported and the port is still returned; the
  // line is set to 38400 baud, 8 data bits, no parity, one stop bit.
  EXPECT_EQ(port->Open(DevicePath(name)), 0) << name;
  EXPECT_EQ(port->SetupBuffers(), 0);
  EXPECT_EQ(port->Apply({38400, 8, 0, 1}), 0);
  EXPECT_EQ(port->SetNonBlockingReads(), 0);
  return port;
}

class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    portName = Env("SKELBO_TEST_PORT");
    if (portName.empty()) GTEST_SKIP() << "run through pty_peer.py";
    // The control line is a second port, to the peer, carrying its commands and answers.
    control = OpenLine(Env("SKELBO_TEST_CONTROL"));
  }
  // Asks the peer for a command on the control line; true when it answered.
  bool Peer(const std::string& command) {
    const std::string line = command + "\n";
    if (control->Write(reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size())).err) return false;
    // The answer "ok\n" is 3 bytes.
    return ReadSome(*control, 3) == "ok\n";
  }

  std::string portName;
  std::unique_ptr<SerialPort> control;
};

TEST_F(PtyLine, OpensConfiguresReadsWritesAndCloses) {
  auto port = OpenLine(portName);
  ASSERT_TRUE(port->IsOpen());
  EXPECT_TRUE(PortPresent(portName));

  // Nothing queued: the queue says 0 and a read returns at once, empty.
  IoResult q = port->BytesWaiting();
  EXPECT_EQ(q.err, 0);
  EXPECT_EQ(q.count, 0);
  uint8_t buf[16];
  const uint64_t start = TickMs();
  IoResult r = port->Read(buf, sizeof buf);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.count, 0);
  // Under 100 ms shows the read does not wait for data.
  EXPECT_LT(ElapsedMs(start), 100);

  IoResult w = port->Write(reinterpret_cast<const uint8_t*>("hello"), 5);
  EXPECT_EQ(w.err, 0);
  EXPECT_EQ(w.count, 5);
  // The peer echoes what it receives, so the 5 bytes come back.
  ASSERT_TRUE(WaitFor([&] { return port->BytesWaiting().count == 5; }));
  // A read of 3 leaves the other 2 queued.
  r = port->Read(buf, 3);
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "hel");
  EXPECT_EQ(port->BytesWaiting().count, 2);
  EXPECT_EQ(ReadSome(*port, 2), "lo");

  port->Close();
  // A second Close on a closed port is allowed and leaves it closed.
  port->Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(port->BytesWaiting().notOpen);
  // Closed, the port opens again.
  EXPECT_EQ(port->Open(DevicePath(portName)), 0);
}

TEST_F(PtyLine, EveryByteValueComesBackUnchanged) {
  auto port = OpenLine(portName);
  std::string sent;
  // Since 7 is odd, i*7 covers every byte value once in each 256 bytes; the i/256 term shifts each
  // block by one, so i=256 gives 1 rather than 0.
  for (int i = 0; i < 1024; ++i) sent.push_back(char((i * 7 + i / 256) & 0xFF));
  // Written in chunks of at most kSerialChunk bytes.
  for (size_t at = 0; at < sent.size(); at += kSerialChunk) {
    const std::string chunk = sent.substr(at, kSerialChunk);
    IoResult w = port->Write(reinterpret_cast<const uint8_t*>(chunk.data()), int32_t(chunk.size()));
    ASSERT_EQ(w.err, 0);
    ASSERT_EQ(w.count, int32_t(chunk.size()));
  }
  const std::string got = ReadSome(*port, sent.size());
  ASSERT_EQ(got.size(), sent.size());
  // On a mismatch, the offset of the first differing byte is printed.
  EXPECT_TRUE(got == sent) << "first difference at " << std::mismatch(got.begin(), got.end(), sent.begin()).first - got.begin();
}

TEST_F(PtyLine, TheWorkerEchoesThenReportsTheHangUp) {
  Link link;
  Connection conn(link);
  std::vector<std::string> shown;
  conn.showMessage = [&](const std::string& t) { shown.push_back(t); };
  conn.OpenPort(portName, 115200, 8, 0, 1);
  ASSERT_EQ(link.ConnState.load(), LinkState::Online) << (shown.empty() ? "" : shown[0]);
  SerialWorker worker(link, conn.Port());

  // A line feed from the board counts down the paste engine's counter.
  link.PasteCrCount.store(1);
  ASSERT_TRUE(link.QueueTx("PRINT 1\r\n"));
  ASSERT_TRUE(WaitFor([&] { return link.RxWaiting() == 9; }));
  std::string echoed;
  for (uint8_t b; link.PopRx(b);) echoed.push_back(char(b));
  EXPECT_EQ(echoed, "PRINT 1\r\n");
  // The echoed "\n" brought the counter from 1 to 0.
  EXPECT_EQ(link.PasteCrCount.load(), 0);
  EXPECT_GT(link.LastTxTime.load(), 0u);

  // The peer hangs up the line; the worker must notice and close.
  ASSERT_TRUE(Peer("hangup"));
  ASSERT_TRUE(WaitFor([&] { return link.PendingError.load() != 0 && !conn.Port().IsOpen(); }));
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  // Wine answers the queue query of a closed pseudo-terminal with ERROR_NOT_READY.
  EXPECT_EQ(link.PendingError.load(), kQueueFailed);
  EXPECT_EQ(link.ErrorData[0].load(), int32_t(ERROR_NOT_READY));
  // The hung-up port is also gone from the port list.
  EXPECT_FALSE(PortPresent(portName));

  ErrorReporter reporter(link, conn);
  const std::vector<std::string> texts = reporter.Tick();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Could not ask the serial port for received data:      \r      " + portName + "      \r"),
            std::string::npos)
      << texts[0];
  // 21 is ERROR_NOT_READY, the code the worker recorded.
  EXPECT_NE(texts[0].find("(21)  \"" + SystemErrorText(21) + "\""), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("The device has gone away"), std::string::npos) << texts[0];
  // The peer restores the line for the tests that follow.
  ASSERT_TRUE(Peer("renew"));
}

TEST_F(PtyLine, AVanishedDeviceIsFoundByTheDeviceCheck) {
  Link link;
  Connection conn(link);
  conn.OpenPort(portName, 38400, 8, 0, 1);
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  ErrorReporter reporter(link, conn);
  EXPECT_TRUE(reporter.Tick().empty());  // there: nothing to say

  ASSERT_TRUE(Peer("hangup"));
  // No worker runs here, so the hang-up is found by the reporter's own check of the device.
  const std::vector<std::string> texts = reporter.Tick();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], DeviceMissingText(portName));
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(conn.Port().IsOpen());
  EXPECT_EQ(conn.LastPort, portName);  // remembered for CONNECT once it is back
  // Once reported, the next tick has nothing to say.
  EXPECT_TRUE(reporter.Tick().empty());
  ASSERT_TRUE(Peer("renew"));
}

}  // namespace
