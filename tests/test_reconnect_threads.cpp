// SPDX-License-Identifier: MIT
// The automatic reconnect end to end: the port is a symlink to a
// pseudo-terminal, as /dev/serial/by-id/... is to the device. Unplugging
// closes the board side and removes the link; plugging back in makes a new
// pseudo-terminal and puts the link back under the same name. The real
// termios port, the serial worker, the connection and the error timer work
// the program's side; the test runs the two timers' checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <memory>

#include "fake_serial_port.h"
#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/reconnect.h"
#include "serial/serial_worker.h"

namespace {

class Reconnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    portPath = dir.filePath("ttyBOARD").toStdString();
    link = std::make_unique<Link>();
    conn = std::make_unique<Connection>(*link);
    conn->showMessage = [this](const std::string& t) { shown.push_back(t); };
    conn->askAbortRetryIgnore = [this](const std::string& t) {
      shown.push_back(t);
      return int(AnswerAbort);
    };
    conn->runConnectDialog = [this](std::string&, int32_t&, std::string&) {
      ++dialogs;
      return false;
    };
    reporter = std::make_unique<ErrorReporter>(*link, *conn);
    reconnector = std::make_unique<Reconnector>(*link, *conn);
    reconnector->SetEnabled(true);
    reporter->deviceLost = [this] { return reconnector->DeviceLost(); };
    conn->onOpened = [this](uint64_t) { reconnector->Connected(); };
    worker = std::make_unique<SerialWorker>(*link, conn->Port());
    ASSERT_TRUE(WaitFor([&] { return link->SerialLoopTime.load() != 0; }));
  }
  void TearDown() override {
    worker.reset();
    conn.reset();
  }

  // The board appears behind the link.
  void PlugIn() {
    board = std::make_unique<PtyPair>();
    ASSERT_TRUE(board->ok());
    ASSERT_EQ(::symlink(board->slavePath().c_str(), portPath.c_str()), 0);
  }
  // The board goes away, and its link with it.
  void Unplug() {
    board->closeMaster();
    ::unlink(portPath.c_str());
  }
  void Connect() {
    conn->ConnectTo(portPath, 115200, "8-N-1");
    ASSERT_EQ(link->ConnState.load(), LinkState::Online) << (shown.empty() ? "" : shown.back());
  }

  // Runs the error timer (300 ms) and the reconnect check (250 ms) until
  // `pred` holds or `ms` have passed; the texts they report go to `reported`.
  template <class Pred>
  bool RunTimers(Pred pred, int64_t ms) {
    const uint64_t start = TickMs();
    uint64_t nextError = start, nextCheck = start;
    while (!pred()) {
      const uint64_t now = TickMs();
      if (ElapsedMs(start) > ms) return false;
      if (now >= nextError) {
        for (auto& t : reporter->Tick()) reported.push_back(t);
        nextError = now + 300;
      }
      if (now >= nextCheck) {
        reconnector->Check();
        nextCheck = now + 250;
      }
      SleepMs(5);
    }
    return true;
  }
  bool Online() const { return link->ConnState.load() == LinkState::Online; }

  // The board side answers: the terminal's bytes reach it and its bytes
  // reach the receive ring.
  void ExpectTraffic(const std::string& tag) {
    ASSERT_TRUE(link->QueueTx(tag));
    EXPECT_EQ(board->read(tag.size(), std::chrono::milliseconds(3000)), tag);
    ASSERT_TRUE(board->write(tag + "!"));
    std::string got;
    uint8_t b;
    WaitFor([&] {
      while (link->PopRx(b)) got.push_back(char(b));
      return got.size() >= tag.size() + 1;
    }, 3000);
    EXPECT_EQ(got, tag + "!");
  }

  QTemporaryDir dir;
  std::string portPath;
  std::unique_ptr<Link> link;
  std::unique_ptr<Connection> conn;
  std::unique_ptr<ErrorReporter> reporter;
  std::unique_ptr<Reconnector> reconnector;
  std::unique_ptr<SerialWorker> worker;
  std::unique_ptr<PtyPair> board;
  std::vector<std::string> shown, reported;
  int dialogs = 0;
};

TEST_F(Reconnect, DropAndReturnReconnectsWithTheSameSettingsAndNoReport) {
  PlugIn();
  Connect();
  ExpectTraffic("one");

  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));
  EXPECT_FALSE(Online());
  EXPECT_EQ(reconnector->Port(), portPath);
  EXPECT_EQ(reconnector->Baud(), 115200);
  RunTimers([] { return false; }, 600);  // the wait goes on quietly
  EXPECT_TRUE(reconnector->Waiting());

  PlugIn();
  const uint64_t back = TickMs();
  ASSERT_TRUE(RunTimers([&] { return Online(); }, 3000));
  EXPECT_LE(ElapsedMs(back), 1000);
  EXPECT_FALSE(reconnector->Waiting());
  EXPECT_EQ(conn->LinkPort, portPath);
  EXPECT_EQ(conn->LinkBaud, 115200);
  EXPECT_EQ(conn->LastPort, portPath);
  EXPECT_EQ(conn->LastFormat, "8-N-1");
  ExpectTraffic("two");

  EXPECT_TRUE(reported.empty()) << reported.front();
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(dialogs, 0);
}

TEST_F(Reconnect, ASecondDropDuringTheWaitAndAfterItIsWaitedOutToo) {
  PlugIn();
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));

  // The link comes back to a device that is gone again before it could be
  // opened: nothing to open, nothing to report. (Not a closed pty's path:
  // another test's pty may take its number meanwhile.)
  const std::string gone = dir.filePath("gone").toStdString();
  ASSERT_EQ(::symlink(gone.c_str(), portPath.c_str()), 0);
  RunTimers([] { return false; }, 700);
  EXPECT_TRUE(reconnector->Waiting());
  ::unlink(portPath.c_str());

  PlugIn();
  ASSERT_TRUE(RunTimers([&] { return Online(); }, 3000));

  // Dropped again right after coming back: waited for again.
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));
  PlugIn();
  ASSERT_TRUE(RunTimers([&] { return Online(); }, 3000));
  ExpectTraffic("three");
  EXPECT_TRUE(reported.empty()) << reported.front();
  EXPECT_TRUE(shown.empty()) << shown.front();
}

TEST_F(Reconnect, AUserDisconnectIsNotUndone) {
  PlugIn();
  Connect();
  conn->DisconnectCommand();
  reconnector->UserDisconnect();
  Unplug();
  PlugIn();
  EXPECT_FALSE(RunTimers([&] { return Online(); }, 1200));
  EXPECT_FALSE(reconnector->Waiting());

  // Nor when the user ends the wait itself.
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));
  reconnector->UserDisconnect();
  PlugIn();
  EXPECT_FALSE(RunTimers([&] { return Online(); }, 1200));
  EXPECT_TRUE(reported.empty()) << reported.front();
}

TEST_F(Reconnect, BytesQueuedForTheOldConnectionAreNotSentToTheNewOne) {
  PlugIn();
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));
  // Still queued from before the drop: the worker had no device to send them to.
  ASSERT_TRUE(link->QueueTx("STALE"));
  ASSERT_EQ(link->TxWaiting(), 5);

  PlugIn();
  ASSERT_TRUE(RunTimers([&] { return Online(); }, 3000));
  EXPECT_EQ(link->TxWaiting(), 0);
  ASSERT_TRUE(link->QueueTx("NEW"));
  EXPECT_EQ(board->readUntilQuiet(std::chrono::milliseconds(300), std::chrono::milliseconds(3000)), "NEW");
}

TEST_F(Reconnect, APortThatRefusesIsReportedOnceAndTheWaitGoesOn) {
  PlugIn();
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));

  // The name is back but cannot be opened as a device (busy and permission
  // refusals do not hold for the root user the tests may run as).
  const std::string notDevice = dir.filePath("not-a-device").toStdString();
  ASSERT_EQ(::mkdir(notDevice.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(notDevice.c_str(), portPath.c_str()), 0);
  RunTimers([] { return false; }, 1200);
  EXPECT_FALSE(Online());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], PortErrorText("CreateFile", EISDIR, portPath));
  EXPECT_TRUE(reconnector->Waiting());

  ::unlink(portPath.c_str());
  PlugIn();
  ASSERT_TRUE(RunTimers([&] { return Online(); }, 3000));
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(reported.empty()) << reported.front();
}

// A board whose device node is back before the device takes opens: the
// new pseudo-terminal is still locked, and opening it fails with EIO until
// it is unlocked. That is waited out like a missing node, not reported.
TEST_F(Reconnect, ANodeThatRefusesWithEioForAWhileIsWaitedOut) {
  PlugIn();
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  const std::string slave = ::ptsname(master);
  termios t{};
  ASSERT_EQ(::tcgetattr(master, &t), 0);
  ::cfmakeraw(&t);
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &t), 0);
  ASSERT_EQ(::symlink(slave.c_str(), portPath.c_str()), 0);
  {
    const int probe = ::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int err = errno;
    if (probe >= 0) ::close(probe);
    ASSERT_LT(probe, 0);
    ASSERT_EQ(err, EIO);
  }
  RunTimers([] { return false; }, 1200);
  EXPECT_FALSE(Online());
  EXPECT_TRUE(reconnector->Waiting());
  EXPECT_TRUE(shown.empty()) << shown.front();

  ASSERT_EQ(::unlockpt(master), 0);
  EXPECT_TRUE(RunTimers([&] { return Online(); }, 3000));
  ASSERT_TRUE(link->QueueTx("back"));
  std::string got;
  WaitFor([&] {
    char buf[16];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
    return got.size() >= 4;
  }, 3000);
  EXPECT_EQ(got, "back");
  conn->DisconnectCommand();
  ::close(master);
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_TRUE(reported.empty()) << reported.front();
}

TEST_F(Reconnect, SwitchingTheOptionOffEndsAWait) {
  PlugIn();
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 2000));
  reconnector->SetEnabled(false);
  EXPECT_FALSE(reconnector->Waiting());
  PlugIn();
  EXPECT_FALSE(RunTimers([&] { return Online(); }, 1200));
  EXPECT_FALSE(reconnector->Waiting());
  EXPECT_TRUE(shown.empty()) << shown.front();
}

// The line hangs up while its device node stays in place (the device check
// keeps seeing it): the failed port call alone tells, and it is reported
// once, as a device gone: a read that failed.
TEST_F(Reconnect, AHangUpWhileTheNodeStaysIsReportedAsGone) {
  reconnector->SetEnabled(false);
  reporter->deviceExists = [](const std::string&) { return true; };
  PlugIn();
  Connect();
  board->closeMaster();
  // A failed read with EIO, as when the device itself went away.
  ASSERT_TRUE(WaitFor([&] { return link->PendingError.load() != 0; }, 3000));
  EXPECT_EQ(link->PendingError.load(), kReadFailed);
  EXPECT_EQ(link->ErrorData[0].load(), EIO);
  ASSERT_TRUE(RunTimers([&] { return !reported.empty(); }, 3000));
  RunTimers([] { return false; }, 700);
  EXPECT_FALSE(Online());
  EXPECT_EQ(reported.size(), 1u) << reported.back();

  // With the option on the same hang-up starts a wait instead.
  ::unlink(portPath.c_str());
  reported.clear();
  reconnector->SetEnabled(true);
  PlugIn();
  Connect();
  board->closeMaster();
  EXPECT_TRUE(RunTimers([&] { return reconnector->Waiting(); }, 3000));
  EXPECT_TRUE(reported.empty()) << reported.front();
}

TEST_F(Reconnect, WithTheOptionOffTheDropIsReportedAsBefore) {
  reconnector->SetEnabled(false);
  PlugIn();
  Connect();
  Unplug();
  ASSERT_TRUE(RunTimers([&] { return !reported.empty(); }, 2000));
  // The worker's failed read and the device check may both see the drop,
  // in either order and in the same tick or the next: each says it once.
  RunTimers([] { return false; }, 700);
  EXPECT_FALSE(Online());
  EXPECT_FALSE(reconnector->Waiting());
  int readFailed = 0, missing = 0;  // codes 101..106 are the worker's port calls
  for (const std::string& text : reported) {
    if (text.find("from the serial port") != std::string::npos) ++readFailed;  // a failed port call
    else if (text == DeviceMissingText(portPath)) ++missing;
    else ADD_FAILURE() << text;
  }
  EXPECT_LE(readFailed, 1);
  EXPECT_LE(missing, 1);
  EXPECT_EQ(readFailed + missing, 1) << "one drop, one report";
  const size_t afterDrop = reported.size();

  // Nothing reopens the port and nothing more is reported.
  PlugIn();
  EXPECT_FALSE(RunTimers([&] { return Online(); }, 1000));
  EXPECT_EQ(reported.size(), afterDrop);
}

// A device that opens but refuses its settings: a question whose answer
// is Abort each time would otherwise come back on every check.
TEST(ReconnectRefusedSettings, AskedOncePerWait) {
  Link link;
  auto owned = std::make_unique<FakeSerialPort>();
  FakeSerialPort& port = *owned;
  Connection conn(link, std::move(owned));
  std::vector<std::string> asked, shown;
  conn.showMessage = [&](const std::string& t) { shown.push_back(t); };
  conn.askAbortRetryIgnore = [&](const std::string& t) {
    asked.push_back(t);
    return int(AnswerAbort);
  };
  ErrorReporter reporter(link, conn);
  reporter.deviceExists = [](const std::string&) { return true; };
  Reconnector reconnector(link, conn);
  reconnector.SetEnabled(true);
  reconnector.deviceExists = [](const std::string&) { return true; };
  reporter.deviceLost = [&] { return reconnector.DeviceLost(); };
  conn.onOpened = [&](uint64_t) { reconnector.Connected(); };
  SerialWorker worker(link, conn.Port());
  ASSERT_TRUE(WaitFor([&] { return link.SerialLoopTime.load() != 0; }));
  conn.ConnectTo("ttyFAKE", 115200, "8-N-1");
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);

  for (int wait = 1; wait <= 2; ++wait) {
    SCOPED_TRACE("wait " + std::to_string(wait));
    // The board resets: a failed read, then the device refuses the line settings.
    port.readErr = EIO;
    port.Deliver("x");
    ASSERT_TRUE(WaitFor([&] { return link.ConnState.load() == LinkState::Offline && link.PendingError.load() != 0; }));
    EXPECT_TRUE(reporter.Tick().empty());
    ASSERT_TRUE(reconnector.Waiting());
    port.readErr = 0;
    port.applyErr = EINVAL;
    port.applyFailures = -1;
    // A dozen checks (three seconds' worth) after the first that asked; a
    // check while the worker looks stuck attempts nothing.
    int checksAfterAsking = 0;
    const uint64_t start = TickMs();
    while (checksAfterAsking < 12 && ElapsedMs(start) < 10000) {
      EXPECT_EQ(reconnector.Check(), Reconnector::Outcome::Waiting);
      if (asked.size() == size_t(wait)) ++checksAfterAsking;
      SleepMs(5);
    }
    EXPECT_EQ(checksAfterAsking, 12);
    EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
    ASSERT_EQ(asked.size(), size_t(wait));
    EXPECT_NE(asked.back().find("SetCommState"), std::string::npos) << asked.back();
    EXPECT_TRUE(reconnector.Waiting());

    port.applyErr = 0;
    ASSERT_TRUE(WaitFor([&] { return reconnector.Check() == Reconnector::Outcome::Reconnected; }, 10000));
    ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  }
  EXPECT_TRUE(shown.empty()) << shown.front();
}

}  // namespace
