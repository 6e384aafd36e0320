// SPDX-License-Identifier: MIT
// The real main window, offscreen: its geometry, the popup menu's rules, keys
// and mouse clicks through Qt's own event delivery, and the receive road from
// the ring to the composed screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "terminal/terminal.h"
#include "serial/clock.h"
#include "serial/errors.h"
#include "support/window_test_support.h"
#include "ui/mainwindow.h"
#include "pty_pair.h"
#include "settings/config.h"
#include "ui/copy_view.h"
#include "settings/options.h"

namespace {

// Each test gets a new window whose config lives in a fresh temporary directory; the palette path
// there is one the fixture never writes.
struct MainWindowTest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  void SetUp() override {
    form = std::make_unique<MainWindow>(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
    form->show();
  }
  Terminal& term() { return form->terminal(); }
  // Stores the bytes in the receive ring as the worker would, sets IdleStamp to now and runs one
  // receive tick, so the screen shows them when this returns.
  void receive(std::string_view bytes) {
    term().link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    term().st.IdleStamp = TickMs();
    form->onReceiveTick();
  }
};

TEST_F(MainWindowTest, FixedSizeFollowsTheCell) {
  const int cw = term().screen.CellWidth(), ch = term().screen.CellHeight();
  EXPECT_GE(cw, 8);
  // Eighty cells plus 4 pixels wide; the status field, 4, twenty-four rows and 4 more high. With
  // 8-pixel cells the width is 644. Equal minimum and maximum sizes mean the window cannot be
  // resized.
  EXPECT_EQ(form->width(), cw * 80 + 4);
  EXPECT_EQ(form->height(), form->statusField(CursorField)->height() + 4 + ch * 24 + 4);
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->screenPanel()->size(), QSize(cw * 80, ch * 24));
  EXPECT_EQ(form->cursorBlock()->size(), QSize(cw, ch));
}

TEST_F(MainWindowTest, PopupMenuShowsWhatTheStateAllows) {
  // Offline, not logging, no paste; then online, logging and pasting.
  enum Property { Visible, Enabled };
  struct Rule {
    const char* text;
    Property property;
    bool idle, busy;
  };
  // Each rule names a menu item, the property checked and its expected value when offline and
  // idle, then when online, logging and pasting.
  const Rule rules[] = {
      {"CONNECT", Visible, true, false},        {"DISCONNECT", Visible, false, true},
      {"LOG to file", Visible, true, false},    {"STOP logging", Visible, false, true},
      {"paste", Visible, true, false},          {"CANCEL paste", Visible, false, true},
      {"from clipboard", Enabled, false, true},
  };
  auto holds = [](QAction* a, Property p) {
    return p == Visible ? a->isVisible() : a->isEnabled();
  };
  QMenu* m = form->popupMenu();
  form->updatePopupMenu();
  for (const Rule& r : rules) EXPECT_EQ(holds(FindMenuAction(m, r.text), r.property), r.idle) << r.text;
  EXPECT_FALSE(FindMenuAction(m, "Rx Data -> console")->isEnabled());
  EXPECT_FALSE(FindMenuAction(m, "VT and GFX codes")->isEnabled());
  EXPECT_TRUE(FindMenuAction(m, "off")->isChecked());

  // The state is set directly and put back at the end, so the window closes offline with no log or
  // paste.
  term().link.ConnState = LinkState::Online;
  term().st.Logging = true;
  term().st.PastePos = 1;
  form->updatePopupMenu();
  for (const Rule& r : rules) EXPECT_EQ(holds(FindMenuAction(m, r.text), r.property), r.busy) << r.text;
  term().st.Logging = false;
  term().st.PastePos = 0;
  term().link.ConnState = LinkState::Offline;
}

TEST_F(MainWindowTest, KeysGoToTheBoardOnlineAndEchoOffline) {
  // Offline: local echo in readable form.
  QTest::keyClick(form.get(), Qt::Key_A);
  // Offline, Ctrl+A is echoed as "<01>" after the "a", and nothing is queued to send.
  QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(term().screen.gridRow(1).substr(0, 5), "a<01>");
  EXPECT_EQ(term().link.TxWaiting(), 0);

  // Online: the bytes themselves, also while a child widget has the focus.
  term().link.ConnState = LinkState::Online;
  // A key sent to the child screen panel still reaches the link.
  QTest::keyClick(form->screenPanel(), Qt::Key_B);
  QTest::keyClick(form.get(), Qt::Key_Up);
  QTest::keyClick(form.get(), Qt::Key_Return);
  QTest::keyClick(form.get(), Qt::Key_F1);
  const std::string sent = TakeTxBytes(term().link);
  EXPECT_EQ(sent.substr(0, 1), "b");
  EXPECT_NE(sent.find("\x1b[A"), std::string::npos) << sent;
  EXPECT_NE(sent.find('\r'), std::string::npos);
  // "b", ESC [ A and CR make five bytes, so anything beyond that must come from F1.
  EXPECT_GT(sent.size(), 5u);
  term().link.ConnState = LinkState::Offline;
}

TEST_F(MainWindowTest, ClicksAreReportedWhenTheBoardAsksForThem) {
  term().link.ConnState = LinkState::Online;
  // ESC [ ? 1000 h switches on normal click tracking with byte encoding.
  receive("\x1b[?1000h");
  EXPECT_EQ(term().st.MouseMode, (MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}));
  const int cw = term().screen.CellWidth(), ch = term().screen.CellHeight();
  // Column 3, row 2.
  QTest::mouseClick(form->screenPanel(), Qt::LeftButton, Qt::NoModifier, QPoint(2 * cw + 1, ch + 1));
  const std::string sent = TakeTxBytes(term().link);
  // Press and release each send ESC [ M, a button byte, then 32 + column and 32 + row; the press
  // uses 32 and the release 35, each followed by 35 (column 3) and 34 (row 2).
  EXPECT_EQ(sent, std::string("\x1b[M") + char(32) + char(32 + 3) + char(32 + 2) + "\x1b[M" + char(35) +
                      char(32 + 3) + char(32 + 2));
  term().link.ConnState = LinkState::Offline;
}

TEST_F(MainWindowTest, ReceivedTextAndGraphicsReachTheComposedScreen) {
  // The colour sequence makes "green" green; the text after each 0x10 up to the CR draws blue at
  // pixel (300,200) on the graphics layer.
  receive("\x1b[32mgreen\x10INK 0,0,255,1\r\x10PLOT 300,200\r");
  EXPECT_EQ(term().screen.gridRow(1).substr(0, 5), "green");
  const QImage img = form->composedScreen();
  EXPECT_EQ(QColor(img.pixel(300, 200)), QColor(0, 0, 255));
  // A text pixel of the "g": somewhere in the first cell the green shows.
  bool green = false;
  for (int y = 0; y < term().screen.CellHeight(); ++y)
    for (int x = 0; x < term().screen.CellWidth(); ++x)
      if (QColor(img.pixel(x, y)) == QColor(0, 255, 0)) green = true;
  EXPECT_TRUE(green);
  // After five characters the cursor block sits five cells in on the top row.
  EXPECT_EQ(form->cursorBlock()->pos(), QPoint(5 * term().screen.CellWidth(), 0));
}

TEST_F(MainWindowTest, CursorTurnsGreenWhileShiftIsHeld) {
  // Each receive runs a tick that repaints the cursor block: red normally, green while Shift is
  // held.
  auto colour = [&] { return form->cursorBlock()->palette().color(QPalette::Window); };
  receive("");
  EXPECT_EQ(colour(), QColor(255, 0, 0));
  QTest::keyPress(form.get(), Qt::Key_Shift, Qt::ShiftModifier);
  receive("");
  EXPECT_EQ(colour(), QColor(0, 255, 0));
  QTest::keyRelease(form.get(), Qt::Key_Shift, Qt::NoModifier);
  receive("");
  EXPECT_EQ(colour(), QColor(255, 0, 0));
}

TEST_F(MainWindowTest, ClearMenuCommands) {
  receive("abc\x10PLOT 1,1\r");
  // Menu index 1 blanks the text grid but leaves CursorCol at 4, where "abc" left it; index 0
  // hides the graphics layer; index 2 empties the receive ring.
  form->onClearMenu(1);  // text layer: the cursor stays
  EXPECT_EQ(term().screen.gridRow(1), std::string(80, ' '));
  EXPECT_EQ(term().st.CursorCol, 4);
  form->onClearMenu(0);  // graphics layer
  EXPECT_FALSE(term().gfx.visible());
  term().link.PushRx(reinterpret_cast<const uint8_t*>("xyz"), 3);
  form->onClearMenu(2);  // ring buffer
  EXPECT_TRUE(term().link.RxEmpty());
}

TEST_F(MainWindowTest, StatusStripShowsCursorAndKey) {
  receive("AB\r\n");
  form->onReceiveTick();  // the status line shows what the previous tick drew
  // The 0A matches the code of the final LF; after CR LF the cursor is at row 2, column 1, and no
  // key has been pressed.
  EXPECT_EQ(form->statusField(CursorField)->text(), "0A row=02 col=01 key=00");
  EXPECT_FALSE(form->statusField(OnlineField)->isVisible());
  EXPECT_TRUE(form->windowTitle().contains("Skelbo Terminal"));
}

}  // namespace

namespace {

TEST(MainWindowLink, CtrlSpaceConnectsToTheRememberedPortAndTypingReachesTheBoard) {
  PtyPair board;
  ASSERT_TRUE(board.ok());
  QTemporaryDir dir;
  Settings s;
  s.LastPort = board.slavePath();
  s.LastBaud = 38400;
  // The saved config names the pseudo-terminal as the last port, which Ctrl+Space then connects to
  // at 38400.
  ASSERT_TRUE(SaveConfig(dir.filePath("Skelbo64.cfg").toStdString(), s, {}));
  MainWindow form(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
  form.show();
  // CONNECT refuses while the serial worker has not been seen for 300 ms:
  // wait for its first pass.
  const uint64_t start = TickMs();
  while (ElapsedMs(form.terminal().link.SerialLoopTime.load()) > 100 && ElapsedMs(start) < 5000) QTest::qWait(10);

  QTest::keyClick(&form, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_EQ(form.terminal().link.ConnState.load(), LinkState::Online) << "pending error " << form.terminal().link.PendingError.load();
  QTest::keyClicks(&form, "hi");
  QTest::keyClick(&form, Qt::Key_Return);
  // The board side reads what typing queued: "hi" and the CR from Return.
  EXPECT_EQ(board.read(3, std::chrono::milliseconds(2000)), "hi\r");

  board.write("ok\r\n");
  // Polls up to 100 times, 20 ms apart, running a receive tick each time until the reply shows on
  // row 1.
  for (int i = 0; i < 100 && form.terminal().screen.gridRow(1).substr(0, 2) != "ok"; ++i) {
    QTest::qWait(20);
    form.terminal().st.IdleStamp = TickMs();
    form.onReceiveTick();
  }
  EXPECT_EQ(form.terminal().screen.gridRow(1).substr(0, 2), "ok");

  // A second Ctrl+Space disconnects.
  QTest::keyClick(&form, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(form.terminal().link.ConnState.load(), LinkState::Offline);
}

}  // namespace

namespace {

TEST(MainWindowSettings, ChoicesSurviveARestartAndAPaletteFileOverridesTheSavedPalette) {
  QTemporaryDir dir;
  const QString cfg = dir.filePath("Skelbo64.cfg");
  {
    MainWindow form(cfg, dir.filePath("none.pal"));
    form.show();
    // The choices are made on a first window whose close saves them; a second window then loads
    // them.
    FindMenuAction(form.popupMenu(), "Green")->trigger();
    FindMenuAction(form.popupMenu(), "bright #2")->trigger();
    form.close();
  }
  QFile pal(dir.filePath("skelbo.pal"));
  ASSERT_TRUE(pal.open(QIODevice::WriteOnly));
  // Sixteen lines, one per palette entry; entry 10 is "$123456" and the rest are 0, so loading
  // sets pal[10] to 0x123456 over the saved palette.
  for (int i = 0; i < 16; ++i) pal.write(i == 10 ? "$123456\r\n" : "0\r\n");
  pal.close();
  MainWindow again(cfg, pal.fileName());
  EXPECT_EQ(again.terminal().st.DefaultFg, 2);
  EXPECT_EQ(again.terminal().st.CurrentFg, 2);
  EXPECT_EQ(again.terminal().st.DimMode, Dimming::Bright2);
  EXPECT_EQ(again.terminal().pal[10], 0x123456u);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, AScreenFontChangeResizesLayersAndWindowOrIsRefused) {
  const QSize before = form->size();
  const int cw0 = term().screen.CellWidth(), ch0 = term().screen.CellHeight();
  receive("text");
  ASSERT_EQ(ApplyScreenFont(*form, term().link, form->settings(), QFont("DejaVu Sans Mono", 11)),
            FontChange::Applied);
  const int cw = term().screen.CellWidth(), ch = term().screen.CellHeight();
  EXPECT_GT(cw, 8);
  EXPECT_EQ(form->screenPanel()->size(), QSize(cw * 80, ch * 24));
  EXPECT_EQ(term().gfx.GfxLayerWidth(), cw * 80);
  // The window grows by the cell change times 80 across and times 24 down; the text grid is
  // cleared and the font size is kept in the settings.
  EXPECT_EQ(form->size(), before + QSize((cw - cw0) * 80, (ch - ch0) * 24));
  EXPECT_EQ(term().screen.gridRow(1), std::string(80, ' '));  // cleared
  EXPECT_EQ(form->settings().FontSize, 11);

  // Too small: refused with code 8, the previous font and cell stay.
  const QSize now = form->size();
  // At size 3 the change is refused with kErrFontTooSmall, and the window size and cell width stay
  // as they were.
  EXPECT_EQ(ApplyScreenFont(*form, term().link, form->settings(), QFont("DejaVu Sans Mono", 3)),
            FontChange::TooSmall);
  EXPECT_EQ(term().link.PendingError.load(), kErrFontTooSmall);
  EXPECT_EQ(form->size(), now);
  EXPECT_EQ(term().screen.CellWidth(), cw);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, CopyViewShowsTheLinesThatScrolledAwayAndTheTextLayerCommandForgetsThem) {
  std::string listing;
  for (int n = 1; n <= 60; ++n) listing += std::to_string(n) + " REM LINE\r\n";
  receive(listing);
  // Sixty lines ended by CR LF make 61 lines counting the empty one under the cursor; 24 stay on
  // screen and 37 move into history.
  ASSERT_EQ(term().history.size(), 61 - 24);
  form->showCopyView();
  auto* view = form->findChild<CopyView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  EXPECT_EQ(view->document()->blockCount(), 61);
  EXPECT_EQ(view->document()->firstBlock().text(), "1 REM LINE");
  EXPECT_EQ(view->firstShownLine(), 61 - 24);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->isVisible());

  form->onClearMenu(1);
  // Clearing the text layer also empties history, so the view then holds only the 24 screen lines.
  EXPECT_EQ(term().history.size(), 0);
  form->showCopyView();
  EXPECT_EQ(view->document()->blockCount(), 24);
  QTest::keyClick(view, Qt::Key_Return);
}

TEST_F(MainWindowTest, LogTimeStampsIsACheckItemKeptInTheOptionsFile) {
  QMenu* m = form->popupMenu();
  QAction* stamps = FindMenuAction(m, "log time stamps");
  ASSERT_NE(stamps, nullptr);
  ASSERT_NE(FindMenuAction(m, "save screen picture..."), nullptr);
  form->updatePopupMenu();
  EXPECT_TRUE(stamps->isCheckable());
  EXPECT_FALSE(stamps->isChecked());
  // Triggering the item turns on log time stamps; the check mark follows, and the choice is
  // written to the .ini file beside the config.
  stamps->trigger();
  EXPECT_TRUE(term().log.timestamps);
  form->updatePopupMenu();
  EXPECT_TRUE(stamps->isChecked());
  Options saved;
  ASSERT_TRUE(LoadOptions(dir.filePath("Skelbo64.ini").toStdString(), saved));
  EXPECT_TRUE(saved.logTimestamps);
}

TEST(MainWindowOptions, HistoryLimitAndTimeStampsComeFromTheOptionsFile) {
  QTemporaryDir dir;
  QFile ini(dir.filePath("Skelbo64.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The window reads this options file when it is built: a history capacity of 5 and time stamps
  // switched on.
  ini.write("[options]\nhistory_lines = 5\nlog_timestamps = true\n");
  ini.close();
  MainWindow form(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
  EXPECT_EQ(form.terminal().history.capacity(), 5);
  EXPECT_TRUE(form.terminal().log.timestamps);
  EXPECT_TRUE(form.options().logTimestamps);
}

}  // namespace
