// SPDX-License-Identifier: MIT
// The terminal session without a window: a host that records what the
// session asks of it, the real serial worker, the real termios port on a
// pseudo-terminal playing the board, and the session's own timers running
// in the event loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "fake_loop.h"
#include "manual_clock.h"
#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "support/recording_session_host.h"
#include "loop/qt_event_loop.h"
#include "serial/reconnect.h"
#include "terminal/session.h"

namespace {

// Runs the event loop (the session's timers and the worker's wake-ups)
// until `pred` holds or `ms` have passed.
template <class Pred>
bool RunUntil(Pred pred, int64_t ms = 5000) {
  return WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
      },
      ms);
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    configPath = dir.filePath("skelbo.cfg");
  }
  // The session; `clock` given: the link reads it (set before the workers);
  // `loop` given: the session's timers and wake-ups run there instead of
  // in Qt's event loop.
  void Make(Clock* clock = nullptr, std::unique_ptr<EventLoop> loop = nullptr) {
    if (!loop) loop = std::make_unique<QtEventLoop>();
    session = std::make_unique<TerminalSession>(host, std::move(loop), configPath.toStdString(),
                                                dir.filePath("skelbo.pal").toStdString());
    host.session = session.get();
    Terminal& t = session->terminal();
    if (clock) t.link.setClock(*clock);
    t.setCellSize(8, 16);
    session->startWorkers();
    // Its first pass: until then a connect would find it stuck.
    ASSERT_TRUE(WaitFor([&] { return t.link.SerialLoopTime.load() != 0; }));
  }
  void TearDown() override {
    if (session) session->shutDown();
    session.reset();
  }
  Terminal& term() { return session->terminal(); }
  bool Online() { return term().link.ConnState.load() == LinkState::Online; }
  void ConnectTo(const std::string& path) {
    session->connection().ConnectTo(path, 115200, "8-N-1");
    ASSERT_TRUE(Online()) << (host.messages.empty() ? "" : host.messages.back());
  }

  QTemporaryDir dir;
  QString configPath;
  // Outlives the session and its workers, which read it.
  ManualClock clock{TickMs()};
  RecordingHost host;
  std::unique_ptr<TerminalSession> session;
};

TEST_F(Session, OpensReceivesSendsAndClosesAgainstTheBoard) {
  Make();
  PtyPair board;
  ASSERT_TRUE(board.ok());
  session->start();
  ConnectTo(board.slavePath());

  // The board's bytes reach the screen through the worker's wake-up and
  // the receive tick, without anyone driving a handler.
  ASSERT_TRUE(board.write("READY.\r\n10 PRINT 1\r\n"));
  ASSERT_TRUE(RunUntil([&] { return term().screen.gridRow(2).substr(0, 10) == "10 PRINT 1"; }))
      << term().screen.gridRow(1);
  EXPECT_EQ(term().screen.gridRow(1).substr(0, 6), "READY.");
  EXPECT_GT(host.repaints, 0);

  // What is queued goes to the board.
  ASSERT_TRUE(term().link.QueueTx("RUN\r"));
  EXPECT_EQ(board.read(4, std::chrono::milliseconds(3000)), "RUN\r");

  // The user's disconnect closes the port: the board side hears the hang-up
  // and the session neither reports nor waits for the device.
  session->disconnectCommand();
  EXPECT_FALSE(Online());
  RunUntil([] { return false; }, 400);
  EXPECT_FALSE(session->reconnector().Waiting());
  EXPECT_TRUE(host.reports.empty()) << host.reports.front();

  // The port is remembered in the configuration file on closing.
  session->shutDown();
  QFile cfg(configPath);
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(cfg.readAll().contains(QByteArray::fromStdString(board.slavePath())));
}

// The port is a link to a pseudo-terminal, as /dev/serial/by-id/... is to
// the device; unplugging closes the board side and removes the link.
class SessionDevice : public Session {
 protected:
  void PlugIn() {
    board = std::make_unique<PtyPair>();
    ASSERT_TRUE(board->ok());
    ASSERT_EQ(::symlink(board->slavePath().c_str(), portPath().c_str()), 0);
  }
  void Unplug() {
    board->closeMaster();
    ::unlink(portPath().c_str());
  }
  std::string portPath() const { return dir.filePath("ttyBOARD").toStdString(); }
  std::unique_ptr<PtyPair> board;
};

TEST_F(SessionDevice, AVanishedDeviceIsWaitedForAndReopenedByTheTimersAlone) {
  Make();
  session->setAutoReconnect(true);
  session->start();
  PlugIn();
  ConnectTo(portPath());

  Unplug();
  // The error timer and the reconnect timer are brought forward and paced
  // by the session itself: nothing here runs a handler.
  ASSERT_TRUE(RunUntil([&] { return session->reconnector().Waiting(); }));
  EXPECT_FALSE(Online());
  EXPECT_EQ(session->reconnectTimer()->interval(), TerminalSession::kReconnectTickMs);
  const StatusInputs waiting = session->statusInputs(session->now());
  EXPECT_TRUE(waiting.Waiting);
  EXPECT_EQ(waiting.WaitingPort, portPath());

  PlugIn();
  ASSERT_TRUE(RunUntil([&] { return Online(); }));
  EXPECT_FALSE(session->reconnector().Waiting());
  EXPECT_EQ(session->connection().LinkPort, portPath());
  // Back at rest once nothing is waited for.
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(session->reconnectTimer()->interval(), TerminalSession::kRestMs);
  EXPECT_TRUE(host.reports.empty()) << host.reports.front();

  ASSERT_TRUE(board->write("BACK\r\n"));
  EXPECT_TRUE(RunUntil([&] { return term().screen.gridRow(1).substr(0, 4) == "BACK"; }));
}

TEST_F(SessionDevice, WithoutTheReconnectAVanishedDeviceIsReportedOnce) {
  Make();
  session->setAutoReconnect(false);
  session->start();
  PlugIn();
  ConnectTo(portPath());

  Unplug();
  ASSERT_TRUE(RunUntil([&] { return !host.reports.empty(); }));
  EXPECT_FALSE(Online());
  // The worker's failure and the device-missing check see the same loss:
  // it is told once.
  RunUntil([] { return false; }, 1000);
  EXPECT_EQ(host.reports.size(), 1u);
  EXPECT_NE(host.reports.front().find("ttyBOARD"), std::string::npos) << host.reports.front();
  EXPECT_FALSE(session->reconnector().Waiting());
  // Nothing left to report: the error timer rests again.
  EXPECT_EQ(session->errorTimer()->interval(), TerminalSession::kRestMs);
}

// While nothing arrives, the receive tick sleeps until the next change the
// status strip or the cursor would show: stepped time, the tick handler
// run at each wake-up the session asks for. It never sleeps past a change
// of the time since the last receive, and wakes only as often as the shown
// resolution needs.
TEST_F(Session, IdleTicksComeOnlyWhenTheShownAgeChanges) {
  // The quiet handshake of the open waits for the worker in real time.
  clock.onSleep = [] { SleepMs(2); };
  Make(&clock);
  PtyPair board;
  ASSERT_TRUE(board.ok());
  ConnectTo(board.slavePath());
  session->start();
  Terminal& t = term();
  auto ageText = [&] {
    const uint64_t now = session->now();
    session->status().Refresh(session->statusInputs(now), now);
    return session->status().view().fields[RxAgeField].text;
  };

  struct Spell {
    int64_t startAgeMs;    // the time since the last receive when it starts
    double wakeUpsPerSec;  // at most, over 5 s
  };
  // Tenths for the first minute, whole seconds to an hour, then only the
  // blink (two wake-ups a second while online).
  const Spell spells[] = {{200, 12.5}, {120000, 3.5}, {7200000, 2.5}};
  for (const Spell& s : spells) {
    SCOPED_TRACE(s.startAgeMs);
    const uint64_t start = session->now();
    t.link.LastRxTime = start - uint64_t(s.startAgeMs);
    t.link.LastTxTime = start - uint64_t(s.startAgeMs);
    int wakeUps = 0;
    while (session->now() - start < 5000) {
      session->onReceiveTick();
      ++wakeUps;
      const int64_t sleep = session->receiveTimer()->interval();
      ASSERT_GE(sleep, 2);
      const std::string before = ageText();
      // The wake-up comes a millisecond after the change it is for.
      clock.Advance(sleep - 2);
      EXPECT_EQ(ageText(), before) << "a change of the age was slept through";
      clock.Advance(2);
    }
    // At the busy pace it would be 333.
    EXPECT_LE(wakeUps, s.wakeUpsPerSec * 5);
  }
}

// The board's bytes reach the screen through the worker's wake-up, a call
// queued to the loop from the worker's thread, with no timer firing; while
// one wake-up waits in the queue the worker queues no other.
TEST_F(Session, TheWorkersWakeUpIsOneQueuedCallThatTakesTheBytes) {
  // The quiet handshake of the open waits for the worker in real time.
  clock.onSleep = [] { SleepMs(2); };
  auto owned = std::make_unique<FakeLoop>(clock);
  FakeLoop& loop = *owned;
  Make(&clock, std::move(owned));
  PtyPair board;
  ASSERT_TRUE(board.ok());
  ConnectTo(board.slavePath());
  session->start();
  loop.advance(1000);

  ASSERT_TRUE(board.write("AB"));
  ASSERT_TRUE(WaitFor([&] { return loop.pending() > 0; }));
  ASSERT_TRUE(board.write("CD"));
  ASSERT_TRUE(WaitFor([&] { return term().link.RxWaiting() == 4; }));
  SleepMs(50);  // time for a second wake-up, were the worker to send one
  EXPECT_EQ(loop.pending(), 1u);

  // A frame since the last paint: a tick at rest may have painted just
  // before, and then the bytes would wait for the next frame.
  clock.Advance(FramePacer::kFrameMs);
  const int ticks = host.ticks, repaints = host.repaints;
  EXPECT_EQ(loop.runPosted(), 1);
  EXPECT_EQ(term().screen.gridRow(1).substr(0, 4), "ABCD");
  EXPECT_EQ(host.ticks, ticks) << "no tick ran";
  EXPECT_GT(host.repaints, repaints);
  // The next tick comes at the working pace, to show the new age.
  EXPECT_LE(session->receiveTimer()->remainingTime(), 15);

  // Taken: the next bytes queue a wake-up again.
  ASSERT_TRUE(board.write("EF"));
  ASSERT_TRUE(WaitFor([&] { return loop.pending() > 0; }));
  loop.runPosted();
  EXPECT_EQ(term().screen.gridRow(1).substr(0, 6), "ABCDEF");
}

}  // namespace
