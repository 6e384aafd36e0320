// SPDX-License-Identifier: MIT
// The window at rest: with nothing due its receive tick sleeps, yet the
// cursor still blinks, bytes from the worker and typed keys still show at
// once, and an error raised meanwhile is still reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string_view>

#include "serial/errors.h"
#include "terminal/terminal.h"
#include "support/window_test_support.h"
#include "ui/mainwindow.h"

namespace {

struct WindowAtRest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  void SetUp() override {
    form = std::make_unique<MainWindow>(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->receiveTimer()->isActive(); }, 5000));
    ASSERT_TRUE(RunLoopUntil([&] { return !form->fadingIn(); }, 5000));
  }
  Terminal& term() { return form->terminal(); }
  // The receive tick sleeps longer than its working pace.
  bool resting() { return form->receiveTimer()->isActive() && form->receiveTimer()->interval() > 15; }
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

}  // namespace
