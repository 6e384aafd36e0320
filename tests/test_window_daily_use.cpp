// SPDX-License-Identifier: MIT
// The main window over a long session: what the window really shows after
// scrolling output (its backing store, not a fresh paint), composed text from
// dead keys, hotkeys whose modifier went up first, the screen font when the
// configured family is missing, the copy view's first look and how quickly
// the program is gone after the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "terminal/terminal.h"
#include "serial/clock.h"
#include "support/window_fixture.h"
#include "support/window_test_support.h"
#include "transfer/xmodem.h"
#include "ui/font_layout.h"
#include "ui/mainwindow.h"
#include "ui/transfer_window.h"

namespace {

struct DailyUse : WindowFixture {
  void SetUp() override { open(); }

  // What the serial worker does with bytes it read: store them and wake the
  // user-interface thread.
  void arrive(std::string_view bytes) {
    term().link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    term().link.RxStored();
  }

  // The pixels the window holds for the screen panel: its backing store, as
  // the display would show it, without asking the panel to paint again.
  QImage shownScreen() {
    QWidget* panel = form->screenPanel();
    const QPoint at = panel->mapTo(form.get(), QPoint(0, 0));
    const QPixmap px = form->screen()->grabWindow(form->winId(), at.x(), at.y(), panel->width(), panel->height());
    return px.toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Rows whose cells differ between what is shown and the composed screen,
  // leaving out the cells under a visible child of the panel (cursor block,
  // keyboard picture).
  std::vector<int> staleRows() {
    const QImage shown = shownScreen();
    const QImage model = form->composedScreen().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.size(), model.size());
    const int cw = term().screen.CellWidth(), ch = term().screen.CellHeight();
    QRegion covered;
    for (QWidget* child : form->screenPanel()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible()) covered += child->geometry();
    std::vector<int> rows;
    for (int r = 0; r < 24; ++r) {
      bool differs = false;
      for (int c = 0; c < 80 && !differs; ++c) {
        const QRect cell(c * cw, r * ch, cw, ch);
        if (covered.intersects(cell)) continue;
        for (int y = cell.top(); y <= cell.bottom() && !differs; ++y)
          for (int x = cell.left(); x <= cell.right(); ++x)
            if (shown.pixel(x, y) != model.pixel(x, y)) {
              differs = true;
              break;
            }
      }
      if (differs) rows.push_back(r + 1);
    }
    return rows;
  }
};

// --- what the window shows after scrolling output ----------------------------------

std::string dripStream() {
  std::string s;
  for (int i = 0; i < 30; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "drip %02d 0123456789 the quick brown fox\r\n", i);
    s += line;
  }
  return s + "END-PROMPT> ";
}

TEST_F(DailyUse, ScrollingOutputIsShownAsTheScreenHoldsItOnceTheLineGoesQuiet) {
  // A serial worker's pace: a byte every 0.3 ms, a few bytes a millisecond,
  // whole reads now and then.
  const std::string stream = dripStream();
  struct Pace {
    size_t chunk;
    int gapUs;
  } paces[] = {{1, 300}, {8, 1000}, {3, 500}, {1, 1000}, {17, 2000}, {64, 5000}, {250, 16000}};
  for (int round = 0; round < 2; ++round) {
    for (const Pace& pace : paces) {
      SCOPED_TRACE("chunk " + std::to_string(pace.chunk) + " every " + std::to_string(pace.gapUs) + " us");
      arrive("\x1b[2J\x1b[H");
      RunLoopUntil([] { return false; }, 20);
      std::atomic<bool> done{false};
      std::thread worker([&] {
        for (size_t i = 0; i < stream.size(); i += pace.chunk) {
          arrive(std::string_view(stream).substr(i, pace.chunk));
          std::this_thread::sleep_for(std::chrono::microseconds(pace.gapUs));
        }
        done = true;
      });
      const bool drained = RunLoopUntil([&] { return done && term().link.RxEmpty(); }, 20000);
      worker.join();
      ASSERT_TRUE(drained);
      RunLoopUntil([] { return false; }, 150);  // the line is quiet: any frame still due has been painted
      ASSERT_EQ(term().screen.gridRow(24).substr(0, 12), "END-PROMPT> ");
      ASSERT_TRUE(term().st.CursorVisible);
      EXPECT_EQ(staleRows(), std::vector<int>{});
    }
  }
}

// --- dead keys and composed characters ----------------------------------------------

TEST_F(DailyUse, TheWindowTakesComposedTextFromTheInputMethodAsTypedBytes) {
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The input method hands composed text only to an object that says it takes it.
  QObject* focus = QGuiApplication::focusObject();
  ASSERT_NE(focus, nullptr);
  QInputMethodQueryEvent query(Qt::ImEnabled);
  QCoreApplication::sendEvent(focus, &query);
  EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());

  term().link.ConnState = LinkState::Online;
  struct {
    QString commit;
    std::string sent;
  } cases[] = {
      {QStringLiteral("^"), "^"},                   // ^ then Space
      {QString(QChar(0xE2)), "\xE2"},              // ^ then a
      {QString(QChar(0xE9)), "\xE9"},              // acute then e
      {QStringLiteral("`"), "`"},                   // grave then Space
      {QString(QChar(0x20AC)), "?"},                // no byte of its own
      {QString(QChar(0x1EBD)) + QChar(0xEA), "?\xEA"},  // two at once
      {QString(), ""},                             // a preedit step commits nothing
  };
  for (const auto& c : cases) {
    QInputMethodEvent ev(QStringLiteral("^"), {});
    ev.setCommitString(c.commit);
    QCoreApplication::sendEvent(focus, &ev);
    EXPECT_EQ(TakeTxBytes(term().link), c.sent) << c.commit.toStdString();
  }
  term().link.ConnState = LinkState::Offline;
}

// --- hotkeys whose modifier goes up first ------------------------------------------

TEST_F(DailyUse, AHotkeyRunsWhenItsModifierWentUpBeforeTheKey) {
  const bool visible = term().st.CursorVisible;
  QTest::keyPress(form.get(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyPress(form.get(), Qt::Key_U, Qt::AltModifier);
  QTest::keyRelease(form.get(), Qt::Key_Alt, Qt::NoModifier);
  QTest::keyRelease(form.get(), Qt::Key_U, Qt::NoModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return term().st.CursorVisible != visible; }, 2000)) << "alt U toggles the cursor";
  EXPECT_EQ(term().screen.gridRow(1), std::string(80, ' ')) << "and types nothing";

  QTest::keyPress(form.get(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyPress(form.get(), Qt::Key_U, Qt::AltModifier);
  QTest::keyRelease(form.get(), Qt::Key_Alt, Qt::NoModifier);
  QTest::keyRelease(form.get(), Qt::Key_U, Qt::NoModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return term().st.CursorVisible == visible; }, 2000));
}

// --- the screen font ----------------------------------------------------------------

TEST(ScreenFontDialog, OffersFixedPitchFamiliesOnly) {
  QWidget parent;
  bool seen = false;
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    seen = dialog != nullptr;
    if (!dialog) return;
    EXPECT_EQ(dialog->windowTitle(), "Select Screen Font");
    // The first list of the dialog holds the families.
    const auto lists = dialog->findChildren<QListView*>();
    if (!lists.isEmpty()) {
      QAbstractItemModel* model = lists.first()->model();
      for (int r = 0; r < model->rowCount(); ++r) offered << model->index(r, 0).data().toString();
    }
    dialog->reject();
  });
  EXPECT_FALSE(RunScreenFontDialog(&parent, QFontDatabase::systemFont(QFontDatabase::FixedFont)).has_value());
  ASSERT_TRUE(seen);
  ASSERT_FALSE(offered.isEmpty());
  for (const QString& family : offered) EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
  // A proportional family the system has is not among them.
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) {
      EXPECT_FALSE(offered.contains(family)) << family.toStdString();
    }
  }
}

// --- closing -------------------------------------------------------------------------

// The window closes while a transfer waits for a board that stays silent:
// the transfer runs beside the window's events (starting it returns at once)
// and is given up with the window, not after its reply timeout, so the
// program can end at once.
TEST_F(DailyUse, ClosingDuringATransferEndsTheTransferWithTheWindow) {
  for (bool boardSends : {true, false}) {
    SCOPED_TRACE(boardSends ? "receiving" : "sending");
    if (!form) SetUp();
    term().link.ConnState = LinkState::Online;
    term().st.XmAnyFlag = true;
    (boardSends ? term().st.XmSendFlag : term().st.XmRecvFlag) = true;
    const uint64_t startedAt = TickMs();
    form->onTransferTick();
    EXPECT_LT(ElapsedMs(startedAt), xm::kReplyMs / 2) << "the transfer ran inside the tick";
    EXPECT_TRUE(form->transfers()->boardRunning());
    QTest::qWait(200);
    ASSERT_TRUE(form->transfers()->boardRunning()) << "the transfer ended before the window closed";
    const uint64_t closedAt = TickMs();
    form->close();
    // Closing takes its fade-out; the silent board would hold the transfer
    // for a whole reply time.
    EXPECT_LT(ElapsedMs(closedAt), xm::kReplyMs / 2) << "the transfer waited out its reply timeout";
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(term().st.XmRecvFlag || term().st.XmSendFlag);
    EXPECT_FALSE(form->transferTimer()->isActive());
    form.reset();
  }
}

}  // namespace
