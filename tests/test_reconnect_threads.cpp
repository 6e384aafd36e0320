// SPDX-License-Identifier: MIT
// The automatic reconnect end to end: the port is a symlink to a
// pseudo-terminal, as /dev/serial/by-id/... is to the device. Unplugging
// closes the board side and removes the link; plugging back in makes a new
// pseudo-terminal and puts the link back under the same name. The real
// termios port, the serial worker, the connection and the error timer work
// the program's side; the test runs the two timers' checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <memory>

#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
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
    ASSERT_EQ(link->ConnState.load(), 2) << (shown.empty() ? "" : shown.back());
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
  bool Online() const { return link->ConnState.load() == 2; }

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
  const size_t afterDrop = reported.size();

  // Nothing reopens the port and nothing more is reported.
  PlugIn();
  EXPECT_FALSE(RunTimers([&] { return Online(); }, 1000));
  EXPECT_EQ(reported.size(), afterDrop);
}

}  // namespace
