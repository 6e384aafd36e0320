// SPDX-License-Identifier: MIT
// What the window holds while it rests: the cursor's blink and a status field
// that changes are on screen (in the window's backing store, as the display
// shows it, not a fresh paint), though at rest they are painted without a
// posted repaint, and they stay so when the toolkit flushes the window from
// its backing store (as on an expose); the lit cursor block stays on top of
// the panel's other children, and under the window's widgets that lie over
// the panel. On an X display (the window_blink_x11 run) "shown" is what the
// display server holds for the window.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "terminal/terminal.h"
#include "support/window_fixture.h"
#include "support/window_test_support.h"
#include "ui/mainwindow.h"
#include "ui/window_put.h"

namespace {

// Every pixel of `img` is `c` (and there are some).
bool allOf(const QImage& img, QColor c) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) != c) return false;
  return !img.isNull();
}

struct WindowBlink : WindowFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openAndFadeIn());
    ASSERT_TRUE(RunLoopUntil([&] { return resting(); }, 3000));
  }

  // The pixels the window holds for a widget of it; `flushed`: after the
  // toolkit has flushed the whole window from its backing store.
  QImage shown(const QWidget* w, bool flushed = false) {
    if (flushed) {
      form->backingStore()->flush(QRegion(form->rect()), form->windowHandle());
      QCoreApplication::processEvents();
    }
    const QPoint at = w->mapTo(form.get(), QPoint(0, 0));
    return form->screen()
        ->grabWindow(form->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // The cursor cell as shown, taken while the blink stays `lit` throughout.
  QImage cursorCell(bool lit, bool flushed = false) {
    const QLabel* block = form->cursorBlock();
    for (int attempt = 0; attempt < 10; ++attempt) {
      EXPECT_TRUE(RunLoopUntil([&] { return form->cursorShown() == lit; }, 3000));
      const QImage panel = shown(form->screenPanel(), flushed);
      if (form->cursorShown() == lit) return panel.copy(block->geometry());
    }
    ADD_FAILURE() << "the blink would not hold still";
    return {};
  }
};

TEST_F(WindowBlink, TheBlinkReachesTheScreenAtRest) {
  const QLabel* block = form->cursorBlock();
  const QColor colour = block->palette().color(QPalette::Window);
  // Twice each way, the second time after a flush of the whole window from
  // the backing store: it holds the blink too.
  for (int i = 0; i < 4; ++i) {
    const bool flushed = i >= 2;
    EXPECT_TRUE(allOf(cursorCell(true, flushed), colour)) << i;
    const QImage dark = cursorCell(false, flushed);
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
  for (int attempt = 0; attempt < 40 && matched < 6; ++attempt) {
    const QString before = age->text();
    ASSERT_TRUE(RunLoopUntil([&] { return age->text() != before; }, 3000));
    const QString text = age->text();
    // The later ones after a flush of the whole window from the backing store.
    const QImage onScreen = shown(age, matched >= 3);
    const QImage painted = age->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (age->text() != text) continue;  // turned over meanwhile
    EXPECT_EQ(onScreen, painted) << text.toStdString();
    ++matched;
  }
  EXPECT_EQ(matched, 6);
  EXPECT_TRUE(resting());
}

// A window that shows a swatch of one colour on white, however often it is
// repainted.
class Swatch : public QWidget {
 public:
  static constexpr QRect kArea{10, 20, 30, 15};
  QColor colour = Qt::black;

  // Gives the window a new native window.
  void recreate() {
    hide();
    destroy();
    create();
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(kArea, colour);
  }
};

// On an X display: a rectangle painted into the backing store and put to the
// window shows there, stays so when the toolkit flushes the whole window from
// its backing store, and the put follows the window to a new native window.
TEST(WindowPutOnX11, TheRectangleShowsAsTheBackingStoreHoldsIt) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "X11 only (window_blink_x11)";
  Swatch top;
  top.resize(120, 80);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  WindowPut put;
  const QRect r = Swatch::kArea;
  const auto paintAndPut = [&](QColor c) {
    top.colour = c;
    QBackingStore* store = top.backingStore();
    store->beginPaint(r);
    auto* image = static_cast<QImage*>(store->paintDevice());
    QPainter(image).fillRect(r, c);
    store->endPaint();
    return put.put(&top, *image, r);
  };
  const auto shown = [&](bool flushed) {
    if (flushed) top.backingStore()->flush(QRegion(top.rect()), top.windowHandle());
    return top.screen()->grabWindow(top.winId(), r.x(), r.y(), r.width(), r.height()).toImage();
  };
  const QColor red(255, 0, 0), green(0, 160, 0);
  ASSERT_TRUE(paintAndPut(red));
  EXPECT_TRUE(allOf(shown(false), red));
  EXPECT_TRUE(allOf(shown(true), red));
  ASSERT_TRUE(paintAndPut(green));
  EXPECT_TRUE(allOf(shown(true), green));
  // A new native window.
  const WId before = top.winId();
  top.recreate();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  ASSERT_NE(top.winId(), before);
  ASSERT_TRUE(paintAndPut(red));
  EXPECT_TRUE(allOf(shown(false), red));
  EXPECT_TRUE(allOf(shown(true), red));
}

}  // namespace
