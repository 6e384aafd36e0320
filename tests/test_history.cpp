// The history: which scrolls keep the row that leaves the top of the screen,
// the ring's limit and the resets that forget it.
#include <gtest/gtest.h>

#include <QFontDatabase>

#include "engine/history.h"
#include "engine/terminal.h"
#include "serial/clock.h"

namespace {

std::vector<std::string> lines(const History& h) {
  std::vector<std::string> out;
  for (int i = 0; i < h.size(); ++i) out.emplace_back(h.line(i));
  return out;
}

std::string row(std::string_view text) {
  std::string r(text);
  r.resize(kCols, ' ');
  return r;
}

TEST(History, KeepsRowsWithoutTrailingBlanksUpToItsLimitOldestFirst) {
  History h(3);
  EXPECT_EQ(h.size(), 0);
  for (const char* t : {"one", "  two  ", "", "four", "five?"}) h.push(row(t).data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{"", "four", "five?"}));
  const std::string full(kCols, 'x');
  h.push(full.data());
  EXPECT_EQ(h.line(2), full);
  EXPECT_EQ(h.line(3), "");   // past the end
  EXPECT_EQ(h.line(-1), "");
  h.clear();
  EXPECT_EQ(h.size(), 0);
  h.push(row("again").data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{"again"}));
}

TEST(History, ZeroKeepsNothingAndAChangedLimitKeepsTheNewestRows) {
  History off(0);
  off.push(row("x").data());
  EXPECT_EQ(off.size(), 0);

  History h(5);
  for (const char* t : {"a", "b", "c", "d", "e", "f", "g"}) h.push(row(t).data());
  h.setCapacity(2);
  EXPECT_EQ(lines(h), (std::vector<std::string>{"f", "g"}));
  h.setCapacity(4);
  h.push(row("h").data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{"f", "g", "h"}));
  h.setCapacity(0);
  EXPECT_EQ(h.size(), 0);
  h.setCapacity(History::kMaxLines + 1);
  EXPECT_EQ(h.capacity(), History::kMaxLines);
  h.setCapacity(-5);
  EXPECT_EQ(h.capacity(), 0);
}

struct HistoryTerminal : ::testing::Test {
  std::unique_ptr<Terminal> t = std::make_unique<Terminal>();
  void SetUp() override {
    t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 8, 16);
    t->ClearScreen();
  }
  void receive(std::string_view bytes) {
    t->link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    while (!t->link.RxEmpty()) t->pump.ByteLoop(TickMs());
  }
};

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

class ScrollWays : public HistoryTerminal, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollWays, KeepOnlyRowsLeavingTheTopOfTheWholeScreen) {
  const ScrollCase& c = GetParam();
  receive("TOP   \r\nSECOND");
  receive(c.bytes);
  EXPECT_EQ(lines(t->history), c.kept);
}

INSTANTIATE_TEST_SUITE_P(History, ScrollWays, ::testing::ValuesIn(kScrollCases));

TEST_F(HistoryTerminal, ScrollAwayKeepsEachRowItMovesOff) {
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

TEST_F(HistoryTerminal, AListingKeepsItsLinesInOrderAsTheGridShowedThem) {
  std::string listing;
  for (int n = 1; n <= 100; ++n) listing += std::to_string(n * 10) + " PRINT \xb3" + std::to_string(n) + "\r\n";
  receive(listing);
  // 100 lines and the cursor's empty row: 101 rows, 24 still on the screen.
  ASSERT_EQ(t->history.size(), 101 - 24);
  EXPECT_EQ(t->history.line(0), "10 PRINT ?1");
  EXPECT_EQ(t->history.line(76), "770 PRINT ?77");
  EXPECT_EQ(t->screen.gridRow(1).substr(0, 13), "780 PRINT ?78");
}

TEST_F(HistoryTerminal, FullResetForgetsTheHistoryAClearOnlyResetKeepsIt) {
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

}  // namespace
