// SPDX-License-Identifier: MIT
// The window at rest: with nothing due its receive tick sleeps, yet the
// cursor still blinks, bytes from the worker and typed keys still show at
// once, an error raised meanwhile is still reported, a device that goes
// away is still noticed, and a status field shown again shows the present.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <string_view>

#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/errors.h"
#include "support/pty_pair.h"
#include "terminal/terminal.h"
#include "support/window_fixture.h"
#include "support/window_test_support.h"
#include "ui/mainwindow.h"

namespace {

struct WindowAtRest : WindowFixture {
  void SetUp() override { openAndFadeIn(); }
};

TEST_F(WindowAtRest, TheCursorStillBlinks) {
  ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(RunLoopUntil([&] { return !form->cursorShown(); }, 3000)) << i;
    EXPECT_TRUE(RunLoopUntil([&] { return form->cursorShown(); }, 3000)) << i;
  }
}

TEST_F(WindowAtRest, BytesAndKeysAreTakenAtOnce) {
  ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  const int col = term().st.CursorCol;
  // What the serial worker does with bytes it read.
  const std::string_view bytes = "Z";
  term().link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), 1);
  term().link.RxStored();
  EXPECT_TRUE(RunLoopUntil([&] { return term().st.CursorCol == col + 1; }, 2000));

  // Offline, a typed key shows on the screen.
  ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  QTest::keyClick(form.get(), Qt::Key_Q);
  EXPECT_TRUE(RunLoopUntil([&] { return term().st.CursorCol == col + 2; }, 2000));
}

TEST_F(WindowAtRest, AnErrorRaisedOfflineIsStillReported) {
  ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  bool shown = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      shown = true;
      box->close();
    }
  });
  closer.start(20);
  term().link.RaiseError(kErrFontTooSmall);
  EXPECT_TRUE(RunLoopUntil([&] { return shown && term().link.PendingError.load() == 0; }, 5000));
}

// The device's name goes away while the line itself stays up (a link in
// front of the device removed): the worker sees nothing wrong, only the
// device check can tell. It still does while the window rests.
TEST_F(WindowAtRest, ADeviceWhoseNameVanishesWhileIdleIsReportedAndClosed) {
  PtyPair board;
  ASSERT_TRUE(board.ok());
  const std::string link = dir.filePath("ttyBOARD").toStdString();
  ASSERT_EQ(::symlink(board.slavePath().c_str(), link.c_str()), 0);
  form->connection().ConnectTo(link, 115200, "8-N-1");
  ASSERT_EQ(term().link.ConnState.load(), LinkState::Online);
  // Connected and idle, the error timer has nothing of its own to do.
  ASSERT_TRUE(RunLoopUntil([&] { return resting() && form->errorTimer()->interval() > 300; }, 3000));

  QString text;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      box->close();
    }
  });
  closer.start(20);
  ASSERT_EQ(::unlink(link.c_str()), 0);
  EXPECT_TRUE(RunLoopUntil([&] { return !text.isEmpty(); }, 5000));
  EXPECT_TRUE(text.contains("Serial device symlink missing:")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(link))) << text.toStdString();
  EXPECT_EQ(term().link.ConnState.load(), LinkState::Offline);
}

// A window nobody can see sleeps through the blink; seen again, it ticks at
// once (the cursor and the ages as they are now) and blinks on.
TEST_F(WindowAtRest, AWindowNobodyCanSeeSleepsUntilItIsSeenAgain) {
  ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  form->hide();
  ASSERT_TRUE(RunLoopUntil([&] { return !form->windowHandle() || !form->windowHandle()->isExposed(); }, 3000));
  EXPECT_TRUE(RunLoopUntil([&] { return form->receiveTimer()->interval() > 60000; }, 3000))
      << "the blink still wakes the window";

  form->show();
  ASSERT_TRUE(RunLoopUntil([&] { return form->windowHandle()->isExposed(); }, 3000));
  EXPECT_LE(form->receiveTimer()->remainingTime(), 501) << "no tick when seen again";
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(RunLoopUntil([&] { return !form->cursorShown(); }, 3000)) << i;
    EXPECT_TRUE(RunLoopUntil([&] { return form->cursorShown(); }, 3000)) << i;
  }
}

// The times since the last receive and send are hidden offline; shown again
// they tell the time now, not what they said when they were hidden.
TEST_F(WindowAtRest, AStatusAgeShownAgainShowsThePresentTime) {
  QLabel* rxAge = form->statusField(RxAgeField);
  ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  ASSERT_TRUE(rxAge->isHidden());
  const uint64_t stamp = term().link.LastRxTime.load();
  ASSERT_TRUE(RunLoopUntil([&] { return ElapsedMs(stamp) > 2500; }, 5000));
  term().st.LampTest = true;  // shows every field, at the next blink
  ASSERT_TRUE(RunLoopUntil([&] { return rxAge->isVisible(); }, 3000));
  // "SS.ts" while under a minute: at least the two and a half seconds waited.
  const QString t = rxAge->text();
  ASSERT_TRUE(t.size() == 5 && t.endsWith('s')) << t.toStdString();
  EXPECT_GE(t.left(4).toDouble(), 2.5) << t.toStdString();
  EXPECT_LT(t.left(4).toDouble(), 30.0) << t.toStdString();
}

}  // namespace
