// SPDX-License-Identifier: MIT
// The copy view over the history and TextGrid: the widget's open and close,
// find. The text alone is tested in test_copy_text.cpp.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include "engine/copy_text.h"
#include "engine/history.h"
#include "engine/screen.h"
#include "render/screen_font.h"
#include "engine/term_state.h"
#include "ui/copy_view.h"

namespace {

class CopyViewScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.setFontMetrics("monospace", 8, 16);
    screen.EraseRect(1, 1, 80, 24);
    screen.SetCursor(1, 1);
  }
  TermState st;
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
};

TEST_F(CopyViewScreen, WidgetOpensOverTheScreenAndClosesOnAnEnterOrEscStroke) {
  QWidget panel;
  panel.resize(800, 600);
  CopyView view(&panel);
  panel.show();
  EXPECT_FALSE(view.isVisible());
  EXPECT_FALSE(view.isEnabled());
  EXPECT_EQ(view.size(), QSize(94, 90));

  screen.EmitText("10 PRINT \"HI\"   ");
  QFont f("monospace");
  f.setBold(true);
  QSignalSpy spy(&view, &CopyView::closed);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    view.openView(screen, f);
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(view.size(), QSize(80 * 8, 24 * 16));
    EXPECT_FALSE(view.font().bold());
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(view.document()->blockCount(), 24);
    EXPECT_EQ(view.document()->firstBlock().text(), "10 PRINT \"HI\"");

    QTest::keyPress(&view, Qt::Key_A);  // other keys do nothing
    QTest::keyRelease(&view, Qt::Key_A);
    EXPECT_TRUE(view.isVisible());
    QTest::keyRelease(&view, key);  // pressed before the view opened
    EXPECT_TRUE(view.isVisible());
    QTest::keyClick(&view, key);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.isEnabled());
    EXPECT_EQ(view.size(), QSize(94, 90));
    EXPECT_TRUE(view.toPlainText().isEmpty());
  }
  EXPECT_EQ(spy.count(), 2);
}

class CopyViewHistory : public CopyViewScreen {
 protected:
  void SetUp() override {
    CopyViewScreen::SetUp();
    // The screen font as the program picks it, so the view's lines are cells.
    font = ResolveScreenFont("Terminal", 9, 0);
    cell = MeasureCell(font);
    screen.setFontMetrics(font.family().toStdString(), cell.width(), cell.height());
    screen.history = &history;
    screen.SetCursor(1, 24);
    std::string listing;
    for (int n = 1; n <= 200; ++n) listing += std::to_string(n) + " PRINT   \r\n";
    screen.EmitText(listing);
    screen.EmitText("READY");
  }
  // Opens the view over a panel of the screen's size and lets the first
  // layout run.
  void open() {
    panel.resize(80 * cell.width(), 24 * cell.height());
    panel.show();
    view.openView(screen, font);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::qWait(20);
  }
  History history;
  QFont font;
  QSize cell;
  QWidget panel;
  CopyView view{&panel};
};

TEST_F(CopyViewHistory, TextIsTheHistoryThenTheScreen) {
  ASSERT_EQ(history.size(), 200);
  const std::string text = CopyViewText(screen, &history);
  const QStringList lines = QString::fromLatin1(text).split('\n');
  ASSERT_EQ(lines.size(), 200 + 24);
  EXPECT_EQ(lines[0], "");  // the screen's blank rows went first
  EXPECT_EQ(lines[23], "1 PRINT");
  EXPECT_EQ(lines[199], "177 PRINT");
  EXPECT_EQ(lines[200], "178 PRINT");  // the screen's first row
  EXPECT_EQ(lines[223], "READY");
}

TEST_F(CopyViewHistory, OpensScrolledToTheBottomShowingTheScreen) {
  open();
  EXPECT_EQ(view.document()->blockCount(), 224);
  EXPECT_EQ(view.firstShownLine(), 200);  // the screen's first row at the top, as without history
  EXPECT_GE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum() - 2);
  // The whole screen is in view: see OpensWithEveryColumnAndTheLastRowBesideAVisibleScrollBar.

  QTest::keyClick(&view, Qt::Key_PageUp);
  EXPECT_LT(view.firstShownLine(), 200);
  view.verticalScrollBar()->setValue(0);
  EXPECT_EQ(view.firstShownLine(), 0);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_FALSE(view.isVisible());
}

TEST_F(CopyViewHistory, FindGoesUpwardsWrapsAndEscClosesTheBarBeforeTheView) {
  open();
  QSignalSpy closed(&view, &CopyView::closed);

  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(view.findBarVisible());
  QTest::keyClicks(view.findField(), "5 print");
  auto lineOfSelection = [&] { return view.textCursor().block().text(); };
  QTest::keyClick(view.findField(), Qt::Key_Return);  // press and release: finds, does not close
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(lineOfSelection(), "195 PRINT");
  EXPECT_EQ(view.textCursor().selectedText(), "5 PRINT");
  QTest::keyClick(view.findField(), Qt::Key_Return);
  EXPECT_EQ(lineOfSelection(), "185 PRINT");
  QTest::keyClick(view.findField(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(lineOfSelection(), "195 PRINT");

  view.findField()->setText("1 PRINT");
  std::vector<QString> found;
  std::vector<int> shownFrom;
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(view.findNext());
    found.push_back(lineOfSelection());
    shownFrom.push_back(view.firstShownLine());
  }
  EXPECT_EQ(found.front(), "191 PRINT");
  EXPECT_EQ(found[19], "1 PRINT");
  EXPECT_LE(shownFrom[19], 23);  // scrolled up to the match, line 23
  EXPECT_GT(shownFrom[19] + 20, 23);
  EXPECT_EQ(found[20], "191 PRINT");  // round again from the bottom

  view.findField()->setText("GOTO");
  EXPECT_FALSE(view.findNext());
  EXPECT_EQ(lineOfSelection(), "191 PRINT");  // the selection stays

  QTest::keyClick(view.findField(), Qt::Key_Escape);
  EXPECT_FALSE(view.findBarVisible());
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(closed.count(), 0);
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(closed.count(), 1);
}

// Screens whose every row is a full line of 80 columns, with history above.
class CopyViewFullLines : public CopyViewHistory {
 protected:
  void SetUp() override {
    CopyViewHistory::SetUp();
    std::string rows;
    for (int n = 1; n <= 60; ++n) {
      char mark[16];
      std::snprintf(mark, sizeof mark, "K%03d", n);
      std::string line(80, '=');
      line.replace(0, 4, mark);  // one mark at the left edge
      line.replace(72, 4, mark);  // and one near the right edge
      rows += line;
      if (n < 60) rows += "\r\n";
    }
    screen.SetCursor(1, 24);
    screen.EmitText("\r\n");
    screen.EmitText(rows);
  }

  // Where the characters from..to (0-based) of a line are drawn, in the
  // view's coordinates.
  QRect charsRect(int line, int from, int to) {
    QTextCursor a(view.document()->findBlockByNumber(line));
    QTextCursor b = a;
    a.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, from);
    b.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, to);
    const QPoint at = view.viewport()->mapTo(&view, QPoint(0, 0));
    return view.cursorRect(a).united(view.cursorRect(b)).translated(at);
  }
};

TEST_F(CopyViewFullLines, OpensWithEveryColumnAndTheLastRowBesideAVisibleScrollBar) {
  open();
  const int last = view.document()->blockCount() - 1;
  ASSERT_EQ(view.document()->lastBlock().text().size(), 80);
  const QRect viewport = view.viewport()->geometry();
  QScrollBar* bar = view.verticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_GE(bar->width(), 8);
  EXPECT_FALSE(QRect(bar->mapTo(&view, QPoint(0, 0)), bar->size()).intersects(viewport))
      << "the bar takes its own room";
  EXPECT_GT(bar->maximum(), 0);
  // The 24 screen rows, first to last, and the 80th column of each.
  for (int line : {last - 23, last - 12, last}) {
    const QRect text = charsRect(line, 0, 80);
    EXPECT_TRUE(viewport.contains(text)) << "line " << line << ": " << text.x() << "," << text.y() << " "
                                         << text.width() << "x" << text.height();
  }
  EXPECT_EQ(view.firstShownLine(), last - 23);
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
}

TEST_F(CopyViewFullLines, TheFindBarNeverCoversTheMatch) {
  open();
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(view.findBarVisible());
  QWidget* bar = view.findField()->parentWidget();
  // Upwards a match scrolls in at the top, downwards at the bottom; the marks
  // lie at both edges.
  struct {
    const char* text;
    bool older;
  } steps[] = {{"K060", true}, {"K060", true}, {"K040", true}, {"K040", true}, {"K003", true},
               {"K003", true}, {"K058", false}, {"K058", false}, {"K010", false}, {"K010", true}};
  for (const auto& s : steps) {
    view.findField()->setText(s.text);
    ASSERT_TRUE(view.findNext(s.older)) << s.text;
    const QTextCursor sel = view.textCursor();
    const int line = sel.block().blockNumber();
    const int col = sel.selectionStart() - sel.block().position();
    const QRect match = charsRect(line, col, col + 4);
    EXPECT_TRUE(view.viewport()->geometry().contains(match)) << s.text << " at column " << col;
    EXPECT_FALSE(QRect(bar->mapTo(&view, QPoint(0, 0)), bar->size()).intersects(match))
        << s.text << " at column " << col;
  }
}

}  // namespace
