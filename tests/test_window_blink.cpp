// SPDX-License-Identifier: MIT
// What the window holds while it rests: the cursor's blink and a status field
// that changes are on screen (in the window's backing store, as the display
// shows it, not a fresh paint), though at rest they are painted without a
// posted repaint; the lit cursor block stays on top of the panel's other
// children, and under the window's widgets that lie over the panel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "terminal/terminal.h"
#include "support/window_fixture.h"
#include "support/window_test_support.h"
#include "ui/mainwindow.h"

namespace {

struct WindowBlink : WindowFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openAndFadeIn());
    ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  }

  // The pixels the window holds for a widget of it.
  QImage shown(const QWidget* w) {
    const QPoint at = w->mapTo(form.get(), QPoint(0, 0));
    return form->screen()
        ->grabWindow(form->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // The cursor cell as shown, taken while the blink stays `lit` throughout.
  QImage cursorCell(bool lit) {
    const QLabel* block = form->cursorBlock();
    for (int attempt = 0; attempt < 10; ++attempt) {
      EXPECT_TRUE(RunLoopUntil([&] { return form->cursorShown() == lit; }, 3000));
      const QImage panel = shown(form->screenPanel());
      if (form->cursorShown() == lit) return panel.copy(block->geometry());
    }
    ADD_FAILURE() << "the blink would not hold still";
    return {};
  }

  static bool allOf(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) != c) return false;
    return !img.isNull();
  }
};

TEST_F(WindowBlink, TheBlinkReachesTheScreenAtRest) {
  const QLabel* block = form->cursorBlock();
  const QColor colour = block->palette().color(QPalette::Window);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(allOf(cursorCell(true), colour)) << i;
    const QImage dark = cursorCell(false);
    EXPECT_EQ(dark, form->composedScreen().convertToFormat(QImage::Format_RGB32).copy(block->geometry())) << i;
  }
  EXPECT_TRUE(resting());
}

TEST_F(WindowBlink, TheLitCursorStaysOnTopOfThePanelsOtherChildren) {
  // The keyboard picture (shown while keys do not reach the terminal) over
  // the cursor's cell in the top left corner.
  auto* picture = form->screenPanel()->findChild<QLabel*>("keyboardPicture_");
  ASSERT_NE(picture, nullptr);
  picture->move(0, 0);
  picture->show();
  const QLabel* block = form->cursorBlock();
  ASSERT_TRUE(picture->geometry().contains(block->geometry()));
  const QColor colour = block->palette().color(QPalette::Window);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(picture->isVisible());
    EXPECT_TRUE(allOf(cursorCell(true), colour)) << i;
    EXPECT_FALSE(allOf(cursorCell(false), colour)) << i;
  }
}

// A widget of the window over the cursor's cell, outside the screen panel
// (which the blink may paint straight into the window's buffer): the cell
// keeps showing the widget, lit or dark.
TEST_F(WindowBlink, AWidgetOverTheCursorCellStaysOnTop) {
  QWidget* panel = form->screenPanel();
  const QLabel* block = form->cursorBlock();
  auto* cover = new QLabel(panel->parentWidget());
  cover->setAutoFillBackground(true);
  const QColor green(0, 128, 0);
  QPalette pal = cover->palette();
  pal.setColor(QPalette::Window, green);
  cover->setPalette(pal);
  const QRect cell(panel->mapTo(panel->parentWidget(), block->geometry().topLeft()), block->size());
  cover->setGeometry(cell.adjusted(-2, -2, 2, 2));
  cover->show();
  cover->raise();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(allOf(cursorCell(true), green)) << i;
    EXPECT_TRUE(allOf(cursorCell(false), green)) << i;
  }
}

// Every field shown (the lamp test): the time since the last receive turns
// over every tenth of a second while the window rests, and what the window
// shows follows it.
TEST_F(WindowBlink, AStatusFieldThatChangesAtRestIsShownAsItIs) {
  term().st.LampTest = true;
  QLabel* age = form->statusField(RxAgeField);
  ASSERT_TRUE(RunLoopUntil([&] { return age->isVisible(); }, 3000));
  int matched = 0;
  for (int attempt = 0; attempt < 40 && matched < 3; ++attempt) {
    const QString before = age->text();
    ASSERT_TRUE(RunLoopUntil([&] { return age->text() != before; }, 3000));
    const QString text = age->text();
    const QImage onScreen = shown(age);
    const QImage painted = age->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (age->text() != text) continue;  // turned over meanwhile
    EXPECT_EQ(onScreen, painted) << text.toStdString();
    ++matched;
  }
  EXPECT_EQ(matched, 3);
  EXPECT_TRUE(resting());
}

}  // namespace
