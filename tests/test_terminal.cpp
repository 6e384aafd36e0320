// The terminal owner: the whole receive road wired together, and the two
// reset levels.
#include <gtest/gtest.h>

#include <QFontDatabase>

#include "engine/terminal.h"
#include "serial/clock.h"
#include "ui/window_geometry.h"

namespace {

struct TerminalTest : ::testing::Test {
  std::unique_ptr<Terminal> t = std::make_unique<Terminal>();
  void SetUp() override {
    t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 8, 16);
    t->ClearScreen();
  }
  void receive(std::string_view bytes) {
    t->link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    t->pump.ByteLoop(TickMs());
  }
};

TEST_F(TerminalTest, BytesTravelRingToScreenThroughBothFilters) {
  receive("\x1b[31mHi\x10PLOT 5,5\rthere");
  EXPECT_EQ(t->screen.gridRow(1).substr(0, 7), "Hithere");
  EXPECT_TRUE(t->gfx.visible());
  EXPECT_EQ(t->st.CurrentFg, 1);
}

TEST_F(TerminalTest, FullResetRestoresModesClearOnlyKeepsThem) {
  receive("\x1b[2;10r\x1b[4h\x1b[?25l\x1b[?1000h\x1b[1;7;32;44mtext");
  t->link.QueueTx("pending");
  t->st.PastePos = 3;
  t->paste.PasteSize = 9;
  t->paste.PasteBuffer = "something";

  t->ResetTerminal(1);
  EXPECT_EQ(t->st.ScrollTop, 2);
  EXPECT_TRUE(t->st.InsertMode);
  EXPECT_EQ(t->st.MouseMode, 0x10);
  EXPECT_EQ(t->st.PastePos, 3);
  EXPECT_GT(t->link.TxWaiting(), 0);
  EXPECT_EQ(t->screen.gridRow(1), std::string(80, ' '));
  EXPECT_EQ(t->st.CursorCol, 1);
  EXPECT_EQ(t->st.CursorRow, 1);

  receive("x\x10PLOT 1,1\r");
  t->ResetTerminal(0);
  EXPECT_EQ(t->st.ScrollTop, 1);
  EXPECT_EQ(t->st.ScrollBottom, 24);
  EXPECT_FALSE(t->st.InsertMode);
  EXPECT_TRUE(t->st.CursorVisible);
  EXPECT_EQ(t->st.MouseMode, 0);
  EXPECT_FALSE(t->st.Reverse);
  EXPECT_EQ(t->st.FontStyle, 0);
  EXPECT_EQ(t->st.CurrentFg, t->st.DefaultFg);
  EXPECT_EQ(t->st.CurrentBg, 0);
  EXPECT_EQ(t->st.PastePos, 0);
  EXPECT_EQ(t->paste.PasteSize, 0);
  EXPECT_TRUE(t->paste.PasteBuffer.empty());
  EXPECT_EQ(t->link.TxWaiting(), 0);
  EXPECT_FALSE(t->gfx.visible());
  EXPECT_EQ(t->screen.gridRow(1), std::string(80, ' '));
}

TEST(WindowGeometry, SizeFollowsTheCellAndCentresInTheWorkArea) {
  const WindowGeometry g = ComputeWindowGeometry(8, 16, 13, 13, QRect(100, 50, 1280, 1000));
  EXPECT_EQ(g.bevel, QRect(0, 0, 644, 17));
  EXPECT_EQ(g.statusFields[0], QRect(2, 2, 161, 13));
  EXPECT_EQ(g.statusFields[7], QRect(534, 2, 105, 13));
  EXPECT_EQ(g.frame, QRect(0, 17, 644, 388));
  EXPECT_EQ(g.screen, QPoint(2, 19));
  EXPECT_EQ(g.layer, QSize(640, 384));
  EXPECT_EQ(g.window, QSize(644, 405));
  EXPECT_EQ(g.position, QPoint(100 + (1280 - 644) / 2, 50 + (1000 - 405) / 2));
}

}  // namespace
