// SPDX-License-Identifier: MIT
// The xterm emulation wired into the terminal and the window: where the
// received bytes go in each emulation, replies and the bell, the history,
// copy view and log of Unicode and line-drawing text, the painted screen
// checked by its pixels, the cursor's shape and the caption with a title.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/copy_text.h"
#include "render/terminal_view.h"
#include "support/terminal_fixture.h"
#include "terminal/terminal.h"
#include "serial/clock.h"
#include "support/window_fixture.h"
#include "support/window_test_support.h"
#include "transfer/log.h"
#include "ui/copy_view.h"
#include "ui/mainwindow.h"

namespace {

struct XtermTerminal : TerminalFixture {
  // The terminal's pixels, in a fixed-pitch font of 8x16 cells (made when
  // first asked for).
  TerminalView& pixels() {
    if (!view) {
      view = std::make_unique<TerminalView>(*t);
      view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 8, 16);
    }
    return *view;
  }
  std::unique_ptr<TerminalView> view;
  std::string sent() { return TakeTxBytes(t->link); }
  std::vector<std::string> history() const {
    std::vector<std::string> out;
    for (int i = 0; i < t->history.size(); ++i) out.emplace_back(t->history.line(i));
    return out;
  }
  std::string boardRow(int r) const {
    std::string s = t->screen.gridRow(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

// The same bytes through each emulation: the board's interpreter, graphics
// language, ENQ answer and XMODEM watch, or the xterm screen alone.
TEST_F(XtermTerminal, ReceivedBytesGoToTheEmulationChosen) {
  const std::string bytes = "\x1b[31mAB\x05\x10PLOT 5,5\rCDXMODEM RECEIVE\r\n";
  for (Emulation e : {Emulation::Board, Emulation::Xterm}) {
    SCOPED_TRACE(EmulationName(e));
    t = std::make_unique<Terminal>();
    t->setEmulation(e);
    t->link.ConnState = LinkState::Online;
    t->st.XmWindowTimer = 250;  // F11 was pressed: the board's announcement is watched for
    receive(bytes);
    if (e == Emulation::Board) {
      EXPECT_EQ(boardRow(1), "ABCDXMODEM RECEIVE");
      EXPECT_TRUE(t->gfx.visible()) << "the graphics line was drawn";
      EXPECT_EQ(sent(), "\x06");
      EXPECT_TRUE(t->st.XmRecvFlag);
      EXPECT_EQ(t->xterm.rowText(0), "");
    } else {
      // ENQ and DLE are controls xterm does nothing with: the graphics
      // line is text, and the CR ending it returns to the start of the row.
      EXPECT_EQ(t->xterm.rowText(0), "CDXMODEM RECEIVE");
      EXPECT_FALSE(t->gfx.visible());
      EXPECT_EQ(sent(), "");
      EXPECT_FALSE(t->st.XmRecvFlag);
      // Modes are set; unknown sequences and control strings are swallowed.
      receive("\x1b[?1h\x1b[99z\x1bP+q544e\x1b\\");
      EXPECT_TRUE(t->xtermModes.appCursorKeys);
      EXPECT_EQ(t->xterm.rowText(1), "");
      EXPECT_EQ(boardRow(1), "") << "the board's screen is left alone";
      EXPECT_EQ(t->st.CursorRow, 2) << "the cursor as the status strip shows it";
      EXPECT_EQ(t->st.CursorCol, 1);
    }
  }
}

TEST_F(XtermTerminal, ATransferOwningTheLineTakesTheBytesFirst) {
  t->setEmulation(Emulation::Xterm);
  std::string owned;
  t->pump.lineOwner = [&](const uint8_t* b, size_t n) { owned.append(reinterpret_cast<const char*>(b), n); };
  receive("\x01\x02hello");
  EXPECT_EQ(owned, "\x01\x02hello");
  EXPECT_EQ(t->xterm.rowText(0), "");
  t->pump.lineOwner = nullptr;
  receive("back");
  EXPECT_EQ(t->xterm.rowText(0), "back");
}

TEST_F(XtermTerminal, RepliesGoOutOnlyWhileOnlineAndTheBellIsCounted) {
  t->setEmulation(Emulation::Xterm);
  // The cursor position report, as a VT100 writes it (1-based row;column).
  receive("\x1b[5;10H\x1b[6n");
  EXPECT_EQ(sent(), "") << "offline: nothing is queued for a later connection";
  t->link.ConnState = LinkState::Online;
  receive("\x1b[6n");
  EXPECT_EQ(sent(), "\x1b[5;10R");
  receive("\x1b[5n");
  EXPECT_EQ(sent(), "\x1b[0n");
  receive("\x07");
  EXPECT_EQ(t->st.BellCount.load(), 1);
}

TEST_F(XtermTerminal, SwitchingBackResetsTheScreensAndTheModes) {
  t->setEmulation(Emulation::Xterm);
  receive("\x1b[?1h\x1b]2;title\x07text\x1b[?25l");
  EXPECT_FALSE(t->st.CursorVisible);
  EXPECT_EQ(t->xtermTitle, "title");
  t->setEmulation(Emulation::Board);
  EXPECT_FALSE(t->xtermModes.appCursorKeys);
  EXPECT_TRUE(t->st.CursorVisible);
  EXPECT_EQ(t->xtermTitle, "");
  receive("\x1b[31mA");
  EXPECT_EQ(boardRow(1), "A");
  EXPECT_EQ(t->st.CurrentFg, 1);
  t->setEmulation(Emulation::Xterm);
  EXPECT_EQ(t->xterm.rowText(0), "") << "the xterm screen starts afresh";
}

// Rows leaving the main screen keep their characters; line drawing is kept
// as the box-drawing characters; the alternate screen keeps nothing.
TEST_F(XtermTerminal, HistoryAndCopyViewKeepUnicodeAndLineDrawing) {
  t->setEmulation(Emulation::Xterm);
  receive("\x1b(0lqqk\x1b(B caf\x65\xcc\x81 \xe6\x97\xa5\xe6\x9c\xac\r\n");
  receive("\x1b)0\x0ex\x0f plain\r\n");
  for (int i = 0; i < kRows - 2; ++i) receive("\r\n");
  const std::string first = "\u250c\u2500\u2500\u2510 cafe\u0301 \u65e5\u672c";
  const std::string second = "\u2502 plain";
  EXPECT_EQ(history(), (std::vector<std::string>{first}));
  receive("\r\n");
  EXPECT_EQ(history(), (std::vector<std::string>{first, second}));

  // A full-screen program on the alternate screen scrolls a lot: none of it
  // reaches the history, and the main screen comes back as it was.
  receive("\x1b[?1049h");
  for (int i = 0; i < 40; ++i) receive("alternate line\r\n");
  EXPECT_EQ(history().size(), 2u);
  receive("\x1b[?1049l");
  EXPECT_EQ(history().size(), 2u);

  const std::string text = CopyViewText(t->xterm, &t->history);
  EXPECT_EQ(text.substr(0, first.size() + 1 + second.size() + 1), first + "\n" + second + "\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + kRows - 1);

  // The view and the clipboard hold the characters themselves.
  CopyView copyView;
  copyView.openText(QString::fromStdString(text), pixels().screenView.font(), 8, 16);
  copyView.selectAll();
  copyView.copy();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith(QString::fromUtf8("\u250c\u2500\u2500\u2510 cafe\u0301 \u65e5\u672c\n\u2502 plain\n")))
      << copied.left(40).toStdString();

  // "clear" erases the screen and, with ED 3, what scrolled off it.
  receive("\x1b[H\x1b[2J\x1b[3J");
  EXPECT_TRUE(history().empty());
}

TEST_F(XtermTerminal, TheLogHoldsTheTextWithoutTheSequences) {
  QTemporaryDir dir;
  const QString path = dir.filePath("session.log");
  t->setEmulation(Emulation::Xterm);
  t->log.StartLog(path.toStdString());
  // A prompt with a title and colours, a status string, a split sequence.
  receive("\x1b]0;user@board: ~\x07\x1b[01;32muser@board\x1b[00m:~$ ls\r\n");
  receive("\x1bP1$r0m\x1b\\caf\xc3\xa9\t\x1b[1");
  receive(";31mred\x1b[m\x08\r\n");
  t->log.StopLog();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "user@board:~$ ls\r\ncaf\xc3\xa9\tred\r\n");
}

// --- the painted screen -----------------------------------------------------

bool hasInk(const QImage& img, int col, int row, int cw, int ch, QRgb background) {
  for (int y = row * ch; y < (row + 1) * ch; ++y)
    for (int x = col * cw; x < (col + 1) * cw; ++x)
      if (img.pixel(x, y) != background) return true;
  return false;
}

TEST_F(XtermTerminal, ColoursArePaintedExactly) {
  t->setEmulation(Emulation::Xterm);
  t->pal[1] = makeRgb(170, 0, 0);
  // Direct colour, a cube entry and a grey of the 256 colours (their values
  // are xterm's), a palette entry, and inverse of the default colours.
  receive("\x1b[48;2;12;34;56m \x1b[48;5;196m \x1b[48;5;232m \x1b[41m \x1b[0;7m \x1b[m ");
  const QImage& img = pixels().renderXterm();
  const int cw = pixels().xtermView.cellWidth(), ch = pixels().xtermView.cellHeight();
  const QRgb expected[] = {qRgb(12, 34, 56), qRgb(255, 0, 0), qRgb(8, 8, 8), qRgb(170, 0, 0), qRgb(0xC0, 0xC0, 0xC0),
                           qRgb(0, 0, 0)};
  for (int c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(img.pixel(c * cw + cw / 2, ch / 2), expected[c]);
    EXPECT_FALSE(hasInk(img, c, 0, cw, ch, expected[c])) << "a space is the background alone";
  }

  // A new palette paints the cells again; nothing changed paints nothing.
  const uint64_t version = pixels().xtermView.imageVersion();
  pixels().renderXterm();
  EXPECT_EQ(pixels().xtermView.imageVersion(), version);
  t->pal[1] = makeRgb(0, 0, 200);
  EXPECT_EQ(pixels().renderXterm().pixel(3 * cw + 1, 1), qRgb(0, 0, 200));
}

TEST_F(XtermTerminal, AWideCharacterTakesTwoCellsAndMissingGlyphsComeFromAnotherFont) {
  t->setEmulation(Emulation::Xterm);
  // U+1F600 is wide and missing from the fixed font here; U+05D0 narrow and
  // missing too.
  receive("\xf0\x9f\x98\x80x\r\n\xd7\x90");
  const QImage& img = pixels().renderXterm();
  const int cw = pixels().xtermView.cellWidth(), ch = pixels().xtermView.cellHeight();
  const QRgb bg = qRgb(0, 0, 0);
  EXPECT_TRUE(hasInk(img, 0, 0, cw, ch, bg));
  EXPECT_TRUE(hasInk(img, 1, 0, cw, ch, bg)) << "the glyph reaches into the second cell";
  EXPECT_TRUE(hasInk(img, 2, 0, cw, ch, bg)) << "the next character is in the third cell";
  EXPECT_FALSE(hasInk(img, 3, 0, cw, ch, bg));
  EXPECT_TRUE(hasInk(img, 0, 1, cw, ch, bg));
}

// Line drawing is drawn to the cell's edges, so that a frame is unbroken
// whatever the font's own line height.
TEST_F(XtermTerminal, LineDrawingMeetsAcrossCells) {
  t->setEmulation(Emulation::Xterm);
  receive("\x1b(0lqk\r\nx x\r\nmqj\x1b(B");
  const QImage& img = pixels().renderXterm();
  const int cw = pixels().xtermView.cellWidth(), ch = pixels().xtermView.cellHeight();
  const QRgb bg = qRgb(0, 0, 0);
  auto inkInRow = [&](int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      if (img.pixel(x, y) != bg) return true;
    return false;
  };
  auto inkInColumn = [&](int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      if (img.pixel(x, y) != bg) return true;
    return false;
  };
  // Every pixel row of the left edge, from the corner's middle to the
  // lower corner's middle, has ink in the left column of cells.
  for (int y = ch / 2 + 1; y < 2 * ch + ch / 2; ++y) EXPECT_TRUE(inkInRow(y, 0, cw)) << "row " << y;
  // And every pixel column of the top edge.
  for (int x = cw / 2 + 1; x < 2 * cw + cw / 2; ++x) EXPECT_TRUE(inkInColumn(x, 0, ch)) << "column " << x;
  EXPECT_FALSE(hasInk(img, 1, 1, cw, ch, bg)) << "the frame's inside";
}

// --- the window -------------------------------------------------------------

struct XtermWindow : WindowFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openAndFadeIn());
    form->terminal().setEmulation(Emulation::Xterm);
  }
  void receive(std::string_view bytes) {
    form->terminal().link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    form->terminal().link.RxStored();
  }
};

TEST_F(XtermWindow, TheCaptionShowsTheModeAndTheTitle) {
  EXPECT_TRUE(RunLoopUntil([&] { return form->windowTitle().startsWith("xterm   "); }, 3000))
      << form->windowTitle().toStdString();
  receive("\x1b]2;vi notes.txt\x07");
  EXPECT_TRUE(RunLoopUntil([&] { return form->windowTitle().startsWith("vi notes.txt   xterm   "); }, 3000))
      << form->windowTitle().toStdString();
  form->terminal().setEmulation(Emulation::Board);
  EXPECT_TRUE(RunLoopUntil([&] { return form->windowTitle().startsWith("Skelbo Terminal"); }, 3000))
      << form->windowTitle().toStdString();
}

TEST_F(XtermWindow, TheScreenAndItsPictureShowTheXtermScreenAndTheCursorItsShape) {
  receive("\x1b[48;2;200;100;50m  \x1b[m\x1b[4 q");
  const Terminal& t = form->terminal();
  const int cw = t.screen.CellWidth(), ch = t.screen.CellHeight();
  ASSERT_TRUE(RunLoopUntil([&] { return t.st.CursorCol == 3; }, 3000));
  const QImage shown = form->composedScreen();
  EXPECT_EQ(shown.pixel(cw + 1, 1), qRgb(200, 100, 50));
  const QString path = dir.filePath("screen.png");
  ASSERT_TRUE(form->saveScreenPictureTo(path));
  EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));

  // An underline cursor: one cell wide, at the bottom of the cell.
  ASSERT_TRUE(RunLoopUntil([&] { return form->cursorBlock()->height() < ch; }, 3000));
  const QRect r = form->cursorBlock()->geometry();
  EXPECT_EQ(r.left(), 2 * cw);
  EXPECT_EQ(r.bottom(), ch - 1);
  EXPECT_EQ(r.width(), cw);
  receive("\x1b[?25l");
  EXPECT_TRUE(RunLoopUntil([&] { return !form->cursorShown(); }, 3000));
}

TEST_F(XtermWindow, TheCopyViewShowsTheCharacters) {
  receive("\x1b(0lqk\x1b(B \xe2\x9c\x93 na\xc3\xafve");
  ASSERT_TRUE(RunLoopUntil([&] { return form->terminal().st.CursorCol == 12; }, 3000));
  form->showCopyView();
  auto* view = form->findChild<CopyView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(view->toPlainText().startsWith(QString::fromUtf8("\u250c\u2500\u2510 \u2713 na\u00efve\n")))
      << view->toPlainText().left(20).toStdString();
  view->closeView();
}

}  // namespace
