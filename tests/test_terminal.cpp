// SPDX-License-Identifier: MIT
// The terminal owner: the whole receive road wired together, the two reset
// levels, and which scrolls keep the row leaving the top in the history.
#include <gtest/gtest.h>


#include <cstdio>

#include "support/terminal_fixture.h"
#include "terminal/terminal.h"
#include "serial/clock.h"

namespace {

using TerminalTest = TerminalFixture;

std::vector<std::string> lines(const History& h) {
  std::vector<std::string> out;
  for (int i = 0; i < h.size(); ++i) out.emplace_back(h.line(i));
  return out;
}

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
  EXPECT_EQ(t->st.MouseMode, (MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}));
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
  EXPECT_EQ(t->st.MouseMode, MouseModes{});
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

struct ScrollCase {
  const char* name;
  const char* bytes;  // after "TOP" on row 1 and "SECOND" on row 2
  std::vector<std::string> kept;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

const ScrollCase kScrollCases[] = {
    {"line feed at the bottom", "\x1b[24;1H\n", {"TOP"}},
    {"vertical tab and form feed at the bottom", "\x1b[24;1H\x0b\x0c", {"TOP", "SECOND"}},
    {"wrap at column 80 on the last row", "\x1b[24;80Hxy", {"TOP"}},
    {"index at the bottom", "\x1b[24;1H\x1b" "D", {"TOP"}},
    {"next line at the bottom", "\x1b[24;1H\x1b" "E", {"TOP"}},
    {"delete lines at row 1", "\x1b[1;1H\x1b[2M", {"TOP", "SECOND"}},
    {"delete lines below row 1", "\x1b[2;1H\x1b[M", {}},
    {"insert lines at row 1 push out the bottom", "\x1b[1;1H\x1b[L", {}},
    {"reverse index at the top", "\x1b[1;1H\x1bM", {}},
    {"region from row 1 short of the bottom", "\x1b[1;20r\x1b[20;1H\n\n", {}},
    {"region down to the bottom from row 5", "\x1b[5;24r\x1b[24;1H\n", {}},
    {"whole-screen region set explicitly", "\x1b[1;24r\x1b[24;1H\n", {"TOP"}},
    {"line feed below a partial region", "\x1b[1;10r\x1b[24;1H\n", {}},
    {"erasing the screen", "\x1b[2J", {}},
};

class ScrollWays : public TerminalTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollWays, KeepOnlyRowsLeavingTheTopOfTheWholeScreen) {
  const ScrollCase& c = GetParam();
  receive("TOP   \r\nSECOND");
  receive(c.bytes);
  EXPECT_EQ(lines(t->history), c.kept);
}

INSTANTIATE_TEST_SUITE_P(History, ScrollWays, ::testing::ValuesIn(kScrollCases));

TEST_F(TerminalTest, HistoryKeepsEachRowScrollAwayMovesOff) {
  receive("TOP\r\nSECOND\x1b[3;1H");
  t->st.LastKeyTime = TickMs();
  t->st.ScrollAway = true;
  t->pump.ScrollAwayStep();
  t->pump.ScrollAwayStep();
  EXPECT_EQ(lines(t->history), (std::vector<std::string>{"TOP", "SECOND"}));
  EXPECT_EQ(t->st.CursorRow, 1);
  t->pump.ScrollAwayStep();  // on row 1 nothing more scrolls
  EXPECT_EQ(t->history.size(), 2);
}

TEST_F(TerminalTest, HistoryOfAListingKeepsItsLinesInOrderAsTheGridShowedThem) {
  std::string listing;
  for (int n = 1; n <= 100; ++n) listing += std::to_string(n * 10) + " PRINT \xb3" + std::to_string(n) + "\r\n";
  receive(listing);
  // 100 lines and the cursor's empty row: 101 rows, 24 still on the screen.
  ASSERT_EQ(t->history.size(), 101 - 24);
  EXPECT_EQ(t->history.line(0), "10 PRINT ?1");
  EXPECT_EQ(t->history.line(76), "770 PRINT ?77");
  EXPECT_EQ(t->screen.gridRow(1).substr(0, 13), "780 PRINT ?78");
}

TEST_F(TerminalTest, FullResetForgetsTheHistoryAClearOnlyResetKeepsIt) {
  receive("TOP\x1b[24;1H\n");
  ASSERT_EQ(t->history.size(), 1);
  t->ResetTerminal(1);  // what a screen-font change does
  EXPECT_EQ(t->history.size(), 1);
  t->ResetTerminal(0);
  EXPECT_EQ(t->history.size(), 0);
  receive("TOP\x1b[24;1H\n");
  ClearTextLayer(t->screen);
  EXPECT_EQ(t->history.size(), 0);
  EXPECT_EQ(t->screen.gridRow(1), std::string(kCols, ' '));
}

// Line-end options on the receive road: the screen, the history and the log
// see the line end the option makes; graphics lines, split escape sequences
// and the transfer status texts keep their CR.
struct LineEndCase {
  const char* name;
  bool implicitCr, implicitLf;
  std::string_view bytes;
  std::vector<std::string> rows;  // the screen's first rows, trailing blanks dropped
  std::string log;
};

TEST_F(TerminalTest, LineEndOptionsOnTheReceiveRoad) {
  const std::vector<LineEndCase> cases = {
      {"off", false, false, "one\ntwo\rX", {"one", "X  two", ""}, "one\ntwo\rX"},
      {"implicit CR: LF shown as CR LF", true, false, "one\ntwo\rX", {"one", "Xwo", ""}, "one\r\ntwo\rX"},
      {"implicit LF: CR shown as CR LF", false, true, "one\ntwo\rX", {"one", "   two", "X"}, "one\ntwo\r\nX"},
      {"both, CR LF from the board", true, true, "a\r\nb", {"a", "", "b"}, "a\r\n\r\nb"},
      {"a graphics line keeps its CR", false, true, "A\x10PLOT 5,5\rB\rC", {"AB", "C", ""}, "AB\r\nC"},
  };
  const std::string logPath = ::testing::TempDir() + "skelbo_line_ends.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole and byte by byte: the pump's fast paths and its byte-at-a-time
    // path must agree.
    for (bool whole : {true, false}) {
      t = std::make_unique<Terminal>();
      SetUp();
      t->st.ImplicitCr = c.implicitCr;
      t->st.ImplicitLf = c.implicitLf;
      t->log.StartLog(logPath);
      if (whole) {
        receive(c.bytes);
      } else {
        for (char b : c.bytes) receive(std::string_view(&b, 1));
      }
      t->log.StopLog();
      for (size_t r = 0; r < c.rows.size(); ++r) {
        std::string row = t->screen.gridRow(int(r) + 1);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        EXPECT_EQ(row, c.rows[r]) << "row " << r + 1 << (whole ? " whole" : " byte by byte");
      }
      std::FILE* f = std::fopen(logPath.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::string log(256, '\0');
      log.resize(std::fread(log.data(), 1, log.size(), f));
      std::fclose(f);
      EXPECT_EQ(log, c.log) << (whole ? "whole" : "byte by byte");
    }
  }
  std::remove(logPath.c_str());

  // Our own texts on the screen (a transfer's status) return to the line's
  // start without a new line, whatever the options.
  t->st.ImplicitCr = t->st.ImplicitLf = true;
  const int32_t row = t->st.CursorRow;
  t->screen.EmitText("  wait...\r  failed \r");
  EXPECT_EQ(t->st.CursorRow, row);
  EXPECT_EQ(t->st.CursorCol, 1);
}

}  // namespace
