// SPDX-License-Identifier: MIT
// The menu's file transfers in the real window (offscreen), through the real
// serial worker on a pseudo-terminal bridged to a second one where lrzsz's
// sb or rb runs: a dropped file goes with YMODEM, a YMODEM receive lands in
// its folder, the result is shown and logged, closing the window mid-way
// cancels and leaves no partial file. The board's own XMODEM flow runs
// beside the window's events, and its early end is told to the board and
// keeps the board's late bytes off the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "terminal/terminal.h"
#include "lrzsz_peer.h"
#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "support/window_test_support.h"
#include "transfer/file_transfer.h"
#include "transfer/xmodem.h"
#include "transfer_line.h"
#include "settings/config.h"
#include "ui/mainwindow.h"
#include "ui/transfer_window.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  return s;
}

struct TransferWindowTest : ::testing::Test {
  QTemporaryDir dir;
  PtyPair port, peerLine;
  std::string peerDir, ourDir;
  std::unique_ptr<MainWindow> form;
  std::unique_ptr<Bridge> bridge;

  void SetUp() override {
    ASSERT_TRUE(port.ok() && peerLine.ok());
    ASSERT_TRUE(BuildNoFlushLibrary(dir.path().toStdString()));
    peerDir = dir.filePath("peer").toStdString();
    ourDir = dir.filePath("ours").toStdString();
    mkdir(peerDir.c_str(), 0755);
    mkdir(ourDir.c_str(), 0755);
    Settings s;
    s.LastPort = port.slavePath();
    s.LastBaud = 115200;
    ASSERT_TRUE(SaveConfig(dir.filePath("Skelbo64.cfg").toStdString(), s, {}));
    form = std::make_unique<MainWindow>(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
    form->show();
    const uint64_t start = TickMs();
    while (ElapsedMs(form->terminal().link.SerialLoopTime.load()) > 100 && ElapsedMs(start) < 5000) QTest::qWait(10);
    QTest::keyClick(form.get(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(form->terminal().link.ConnState.load(), LinkState::Online);
    bridge = std::make_unique<Bridge>(port.masterFd(), peerLine.masterFd());
  }
  void TearDown() override {
    form.reset();
    bridge.reset();
  }

  std::unique_ptr<ChildProcess> Peer(const std::string& command) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", LrzszCommand(dir.path().toStdString(), peerDir, command)},
        peerLine.slavePath(), dir.filePath("peer.err").toStdString());
  }

  // Lets the window run (timers, the receive pump) until `done` holds.
  template <class Pred>
  bool RunUntil(Pred done, int64_t ms) {
    const uint64_t start = TickMs();
    while (!done()) {
      if (ElapsedMs(start) > ms) return false;
      QTest::qWait(5);
    }
    return true;
  }
};

TEST_F(TransferWindowTest, ADroppedFileGoesWithYmodemAndTheResultIsShownAndLogged) {
  const std::string data = RandomBytes(30000, 3);
  WriteFile(ourDir + "/dropped.bin", data);
  const std::string logPath = dir.filePath("session.log").toStdString();
  form->terminal().log.StartLog(logPath);
  auto peer = Peer("rb -q");

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(ourDir + "/dropped.bin"))});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QCoreApplication::sendEvent(form.get(), &drop);

  TransferControl* tc = form->transfers();
  ASSERT_TRUE(RunUntil([&] { return tc->running(); }, 5000));
  EXPECT_TRUE(tc->window()->isVisible());
  EXPECT_EQ(tc->window()->fieldText(0), "YMODEM");
  EXPECT_EQ(tc->window()->fieldText(1), "dropped.bin");
  ASSERT_TRUE(RunUntil([&] { return !tc->running(); }, 60000)) << tc->engine().ResultText();
  EXPECT_TRUE(peer->wait(10000));
  ASSERT_TRUE(tc->engine().Succeeded()) << tc->engine().ResultText();
  EXPECT_TRUE(ReadFile(peerDir + "/dropped.bin") == data);
  const QString shown = tc->window()->fieldText(6);
  EXPECT_TRUE(shown.startsWith("30 000 bytes sent in ")) << shown.toStdString();
  EXPECT_EQ(tc->window()->fieldText(2), "30 000 of 30 000");  // the figures as they ended
  EXPECT_EQ(tc->window()->button()->text(), "Close");
  form->terminal().log.StopLog();
  EXPECT_NE(ReadFile(logPath).find("[file transfer] 30 000 bytes sent in "), std::string::npos);
  // The line is the screen's again.
  EXPECT_FALSE(bool(form->terminal().pump.lineOwner));
}

TEST_F(TransferWindowTest, AYmodemReceiveLandsInItsFolderAndTheScreenShowsNone) {
  const std::string a = RandomBytes(4000, 4), b = "text\r\n";
  WriteFile(peerDir + "/a.bin", a);
  WriteFile(peerDir + "/b.txt", b);
  auto peer = Peer("sb -q a.bin b.txt");
  TransferControl* tc = form->transfers();
  tc->startReceive(xfer::Protocol::Ymodem, ourDir, false);
  ASSERT_TRUE(RunUntil([&] { return !tc->running(); }, 60000));
  ASSERT_TRUE(tc->engine().Succeeded()) << tc->engine().ResultText();
  EXPECT_TRUE(ReadFile(ourDir + "/a.bin") == a);
  EXPECT_EQ(ReadFile(ourDir + "/b.txt"), b);
  // No block spilled onto the screen.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(form->terminal().screen.gridRow(row).find_first_not_of(' '), std::string::npos);
}

TEST_F(TransferWindowTest, CancelEndsTheTransferAndKeepsItsResultInView) {
  WriteFile(peerDir + "/big.bin", RandomBytes(400000, 6));
  auto peer = Peer("sb -q big.bin");
  TransferControl* tc = form->transfers();
  tc->startReceive(xfer::Protocol::Ymodem, ourDir, false);
  ASSERT_TRUE(RunUntil([&] { return tc->engine().Progress().bytesDone > 10000; }, 30000));
  // Nothing else may send while the transfer owns the line.
  QGuiApplication::clipboard()->setText("PRINT 1\r");
  form->StartPasteFromClipboard();
  EXPECT_EQ(form->terminal().st.PastePos, 0);
  form->updatePopupMenu();
  EXPECT_FALSE(FindMenuAction(form->popupMenu(), "from clipboard")->isEnabled());
  EXPECT_FALSE(FindMenuAction(form->popupMenu(), "receive with XMODEM...")->isEnabled());
  QTest::keyClick(tc->window(), Qt::Key_Escape);
  EXPECT_TRUE(tc->engine().Finished());
  EXPECT_TRUE(tc->window()->isVisible());
  EXPECT_EQ(tc->window()->fieldText(6), "cancelled");
  EXPECT_EQ(tc->window()->button()->text(), "Close");
  EXPECT_TRUE(peer->wait(10000));
  EXPECT_NE(peer->exitCode(), 0);
  struct stat sb;
  EXPECT_NE(::stat((ourDir + "/big.bin").c_str(), &sb), 0);
  // After the swallowing second the line is the screen's again.
  ASSERT_TRUE(RunUntil([&] { return !tc->running(); }, 5000));
  tc->window()->button()->click();
  EXPECT_FALSE(tc->window()->isVisible());
}

TEST_F(TransferWindowTest, UnpluggingMidwayEndsTheTransferAndLeavesNoPartialFile) {
  WriteFile(peerDir + "/big.bin", RandomBytes(400000, 7));
  auto peer = Peer("sb -q big.bin");
  TransferControl* tc = form->transfers();
  tc->startReceive(xfer::Protocol::Ymodem, ourDir, false);
  ASSERT_TRUE(RunUntil([&] { return tc->engine().Progress().bytesDone > 10000; }, 30000));
  bridge.reset();
  port.closeMaster();  // the device is gone
  // What the error check does on its next tick when the device has vanished
  // (its timer does not run in this test: no activation offscreen).
  form->connection().ClosePort();
  ASSERT_TRUE(RunUntil([&] { return tc->engine().Finished(); }, 10000))
      << "conn " << int(form->terminal().link.ConnState.load()) << " error " << form->terminal().link.PendingError.load();
  EXPECT_FALSE(tc->engine().Succeeded());
  EXPECT_EQ(tc->engine().ResultText(), "the line was disconnected");
  struct stat sb;
  EXPECT_NE(::stat((ourDir + "/big.bin").c_str(), &sb), 0);
  EXPECT_TRUE(RunUntil([&] { return !tc->running(); }, 5000));
}

TEST_F(TransferWindowTest, ClosingTheWindowMidwayCancelsAndLeavesNoPartialFile) {
  WriteFile(peerDir + "/big.bin", RandomBytes(400000, 5));
  auto peer = Peer("sb -q big.bin");
  TransferControl* tc = form->transfers();
  tc->startReceive(xfer::Protocol::Ymodem, ourDir, false);
  ASSERT_TRUE(RunUntil([&] { return tc->engine().Progress().bytesDone > 10000; }, 30000));
  const uint64_t start = TickMs();
  form->close();
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_TRUE(tc->engine().Finished());
  EXPECT_EQ(tc->engine().ResultText(), "the window was closed");
  struct stat sb;
  EXPECT_NE(::stat((ourDir + "/big.bin").c_str(), &sb), 0);
  // The CANs reached the sender: it gives up instead of waiting out its time-outs.
  EXPECT_TRUE(peer->wait(10000));
  EXPECT_NE(peer->exitCode(), 0);
}

// The board announces a send after F12; the terminal asks with NAK. Half a
// block comes and then nothing: after the 50 ms gap the terminal says
// "  failed" and tells the board with CAN CAN, and what the board still sends
// in the next second is swallowed, not shown. After that the screen gets the
// line back.
TEST_F(TransferWindowTest, TheBoardsTransferEndsAtAGapAndSwallowsTheRest) {
  bridge.reset();  // the test plays the board on the port itself
  Terminal& t = form->terminal();
  auto screen = [&] {
    std::string s;
    for (int row = 1; row <= 24; ++row) s += t.screen.gridRow(row) + "\n";
    return s;
  };
  QTest::keyClick(form.get(), Qt::Key_F12);
  // F12 opens the window in which the announcement counts.
  ASSERT_TRUE(RunUntil([&] { return t.st.XmWindowTimer > 0; }, 2000));
  ASSERT_TRUE(port.write("XMODEM SEND\r\n"));
  std::string got;
  ASSERT_TRUE(RunUntil([&] {
    got += port.read(1, std::chrono::milliseconds(10));
    return got.find('\x15') != std::string::npos;
  }, 5000)) << "no NAK";
  EXPECT_TRUE(form->transfers()->boardRunning());
  const std::string frame = xm::BuildFrame(1, std::string(128, 'x'));
  ASSERT_TRUE(port.write(frame.substr(0, 60)));
  got.clear();
  ASSERT_TRUE(RunUntil([&] {
    got += port.read(1, std::chrono::milliseconds(10));
    return got.find("\x18\x18") != std::string::npos;
  }, 5000)) << "no CAN CAN";
  ASSERT_TRUE(port.write(frame.substr(60) + "\r\nLATE-BYTES\r\n"));
  ASSERT_TRUE(RunUntil([&] { return screen().find("  failed") != std::string::npos; }, 3000)) << screen();
  QTest::qWait(300);
  EXPECT_EQ(screen().find("LATE-BYTES"), std::string::npos) << screen();
  EXPECT_FALSE(t.st.XmSendFlag);
  ASSERT_TRUE(RunUntil([&] { return !form->transfers()->boardRunning(); }, 3000));
  ASSERT_TRUE(port.write("back again\r\n"));
  EXPECT_TRUE(RunUntil([&] { return screen().find("back again") != std::string::npos; }, 3000)) << screen();
  EXPECT_EQ(screen().find("LATE-BYTES"), std::string::npos) << screen();
}

}  // namespace
