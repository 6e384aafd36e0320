// SPDX-License-Identifier: MIT
// The text layer's model: cursor and TextGrid after byte strings through
// EmitChar, the primitives' edge cases and the glyph table. No Qt: these
// tests also run on Windows (tests/windows). The pixels are in
// test_screen_render.cpp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/glyph_table.h"
#include "engine/screen.h"
#include "screen_fixture.h"

namespace {

// ScreenTest adds nothing to ScreenFixture; the tests below use the fixture's screen s, its state
// st and helpers such as feed, labelRows and column1 under this suite name.
class ScreenTest : public ScreenFixture {};

// ---------------------------------------------------------------------------
// Byte strings through EmitChar.

struct EmitCase {
  // The instantiation below also uses this text as the gtest parameter name, with every character
  // that is not alphanumeric turned into an underscore.
  const char* name;
  // Positions are 1-based: columns 1..80 and rows 1..24. After the 80th byte of a row the cursor
  // sits in column 81, the pending column.
  int col, row;           // cursor before
  int top, bottom;        // scrolling region
  bool insert;
  std::string bytes;
  int endCol, endRow;     // cursor after
  // Holds one character per row, so "BCDEFGHIJKLMNOPQRSTUVW" + "xy" means that row A scrolled off,
  // the 80 x's moved up to row 23 and the wrapped y sits on row 24.
  std::string column1;    // column 1 of rows 1..24 afterwards ("" = not checked)
  // Only a prefix of the row is compared, so {2, "B "} checks column 1 and also that column 2 is
  // still blank.
  std::vector<std::pair<int, std::string>> rows;  // row -> expected start of TextGrid row
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const EmitCase& c, std::ostream* os) { *os << c.name; }

// Column 1 of rows 1..24 as labelRows leaves it, as the cases that move nothing show.
const std::string kLabels = "ABCDEFGHIJKLMNOPQRSTUVWX";
const std::string k80(80, 'x');

// Region case traced: with rows 5..10 as the region, the wrap on row 10 drops E, moves F..I up to
// rows 5..8 and the x row up to 9, and puts y on row 10. Rows outside the region keep their
// labels.
const EmitCase kEmitCases[] = {
    {"eighty bytes leave the pending column", 1, 1, 1, 24, false, k80, 81, 1, "", {{1, k80}, {2, "B "}}},
    {"the 81st byte wraps to the next row", 1, 1, 1, 24, false, k80 + "y", 2, 2, "", {{1, k80}, {2, "y "}}},
    {"the 81st byte on the bottom row scrolls", 1, 24, 1, 24, false, k80 + "y", 2, 24,
     "BCDEFGHIJKLMNOPQRSTUVW" + std::string("xy"), {{23, k80}, {24, "y "}}},
    {"the 81st byte on the region's bottom scrolls the region only", 1, 10, 5, 10, false, k80 + "y", 2, 10,
     "ABCDFGHIxyKLMNOPQRSTUVWX", {}},
    {"CR at 81 goes to column 1 of the same row", 1, 3, 1, 24, false, k80 + "\r", 1, 3, "", {}},
    {"BS at 81 goes to column 80", 1, 3, 1, 24, false, k80 + "\b", 80, 3, "", {}},
    {"BS at column 1 stays", 1, 3, 1, 24, false, "\b", 1, 3, kLabels, {}},
    {"BS does not erase", 5, 3, 1, 24, false, "\b\b", 3, 3, kLabels, {}},
    {"TAB at 1 writes eight spaces", 1, 1, 1, 24, false, "\t", 9, 1, " BCDEFGHIJKLMNOPQRSTUVWX", {}},
    {"TAB at 8 writes one space", 8, 1, 1, 24, false, "\t", 9, 1, kLabels, {}},
    {"TAB at 80 ends in the pending column", 80, 1, 1, 24, false, "\t", 81, 1, "", {}},
    {"TAB at 73 ends in the pending column", 73, 1, 1, 24, false, "\t", 81, 1, "", {}},
    {"TAB at 81 on row 24 wraps and scrolls first", 1, 24, 1, 24, false, k80 + "\t", 9, 24,
     "BCDEFGHIJKLMNOPQRSTUVW" + std::string("x "), {{24, "        "}}},
    {"TAB overwrites and ignores insert mode", 1, 1, 1, 24, true, "\tz", 10, 1, " BCDEFGHIJKLMNOPQRSTUVWX",
     {{1, "        z"}}},
    {"LF keeps the column", 7, 2, 1, 24, false, "\n", 7, 3, kLabels, {}},
    {"LF on the bottom row scrolls the screen", 7, 24, 1, 24, false, "\n", 7, 24, "BCDEFGHIJKLMNOPQRSTUVWX ", {}},
    {"LF on the region's bottom scrolls the region only", 1, 10, 5, 10, false, "\n", 1, 10,
     "ABCDFGHIJ KLMNOPQRSTUVWX", {}},
    {"LF below the region moves down", 1, 20, 5, 10, false, "\n", 1, 21, kLabels, {}},
    {"LF on row 24 below the region changes nothing", 1, 24, 5, 10, false, "\n", 1, 24, kLabels, {}},
    {"LF above the region moves down", 1, 2, 5, 10, false, "\n\n", 1, 4, kLabels, {}},
    {"VT and FF are line feeds", 1, 1, 1, 24, false, "\x0b\x0c", 1, 3, kLabels, {}},
    {"CR LF", 9, 5, 1, 24, false, "\r\n", 1, 6, kLabels, {}},
    {"controls that do nothing", 5, 5, 1, 24, false, std::string("\x00\x01\x06\x0e\x1b\x11\x14\x1f", 8), 5, 5,
     kLabels, {}},
    {"code page glyphs read back as ?", 1, 1, 1, 24, false, "\xb3\x7f\xfe" "a", 5, 1, "", {{1, "???a"}}},
    {"insert mode pushes the row right", 1, 1, 1, 24, true, "12", 3, 1, "", {{1, "12A"}}},
};

class EmitTable : public ScreenTest, public ::testing::WithParamInterface<EmitCase> {};

TEST_P(EmitTable, CursorAndGrid) {
  const EmitCase& c = GetParam();
  // The labels go in first, so the cursor, region and insert settings below are the only state the
  // bytes start from.
  labelRows();
  st.CursorCol = c.col;
  st.CursorRow = c.row;
  st.ScrollTop = c.top;
  st.ScrollBottom = c.bottom;
  st.InsertMode = c.insert;
  feed(c.bytes);
  EXPECT_EQ(st.CursorCol, c.endCol);
  EXPECT_EQ(st.CursorRow, c.endRow);
  // An empty column1 skips the check for cases whose bytes overwrite column 1 themselves.
  if (!c.column1.empty()) {
    EXPECT_EQ(column1(), c.column1);
  }
  for (const auto& [row, text] : c.rows) EXPECT_EQ(s.gridRow(row).substr(0, text.size()), text) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Screen, EmitTable, ::testing::ValuesIn(kEmitCases),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

TEST_F(ScreenTest, InsertModeAtTheLastTwoColumns) {
  std::string row(80, '.');
  row[78] = 'p';
  row[79] = 'q';
  for (int c = 1; c <= 80; ++c) s.DrawCell(c, 1, uint8_t(row[c - 1]));
  st.InsertMode = true;
  s.SetCursor(80, 1);
  // In insert mode at column 80 there is nothing to the right to shift, so the byte simply
  // replaces the cell.
  feed("Z");  // column 80: overwritten, nothing shifted
  EXPECT_EQ(s.gridRow(1).substr(78), "pZ");
  s.SetCursor(79, 1);
  feed("Y");  // column 79: its byte moves to 80, the one in 80 is lost
  EXPECT_EQ(s.gridRow(1).substr(78), "Yp");
  // The cursor stops at 80 after writing at 79, not at the pending column.
  EXPECT_EQ(st.CursorCol, 80);
}

TEST_F(ScreenTest, CursorMovedOnlyWhenThePositionChanges) {
  st.CursorMoved = false;
  // CR at column 1, BEL and ESC leave the position unchanged, so the flag stays clear.
  feed("\r\x07\x1b");  // already at column 1
  EXPECT_FALSE(st.CursorMoved);
  feed("a");
  EXPECT_TRUE(st.CursorMoved);
  st.CursorMoved = false;
  // SetCursor sets the flag even when the target equals the current position.
  s.SetCursor(2, 1);  // the same place still counts as placed
  EXPECT_TRUE(st.CursorMoved);
}

TEST_F(ScreenTest, LoggedBytes) {
  std::string logged;
  s.logChar = [&](uint8_t b) { logged += char(b); };
  feed("a\tb");
  EXPECT_EQ(logged, "") << "nothing while logging is off";
  st.Logging = true;
  // Only printable bytes, TAB, CR and LF reach logChar. VT, FF, DEL, the code page byte, BEL, BS
  // and ESC are not passed on, and LastChar ends as the final logged byte.
  feed("a\tb\r\n\x0b\x0c\x7f\xb3\x07\x08\x1b~");
  EXPECT_EQ(logged, "a\tb\r\n~");
  EXPECT_EQ(st.LastChar, '~');
}

TEST_F(ScreenTest, BellCountStopsAtSixteen) {
  // Twenty BELs leave the count saturated at 16 rather than at 20.
  feed(std::string(20, '\x07'));
  EXPECT_EQ(st.BellCount.load(), 16);
}

// ---------------------------------------------------------------------------
// Primitives.

TEST_F(ScreenTest, SetCursorClampsAndLeavesMinusOne) {
  s.SetCursor(7, 3);
  // Row 30 clamps to 24, while the -1 column leaves column 7 as it was.
  s.SetCursor(-1, 30);
  EXPECT_EQ(st.CursorCol, 7);
  EXPECT_EQ(st.CursorRow, 24);
  s.SetCursor(-5, 0);
  EXPECT_EQ(st.CursorCol, 1);
  EXPECT_EQ(st.CursorRow, 1);
  // The column clamps to 80, and the -1 row keeps row 1 from the call before.
  s.SetCursor(200, -1);
  EXPECT_EQ(st.CursorCol, 80);  // never the pending column
  EXPECT_EQ(st.CursorRow, 1);
}

TEST_F(ScreenTest, EraseRectOrdersAndClampsCorners) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) s.DrawCell(c, r, 'x');
  // The corners are reordered, so this erases columns 2..5 of rows 2..3.
  s.EraseRect(5, 3, 2, 2);
  EXPECT_EQ(s.gridRow(2).substr(0, 6), "x    x");
  EXPECT_EQ(s.gridRow(3).substr(0, 6), "x    x");
  EXPECT_EQ(s.gridRow(4).substr(0, 6), "xxxxxx");
  // Corners far outside the screen clamp to it, so the whole screen is erased.
  s.EraseRect(200, 99, -3, 0);
  for (int r = 1; r <= kRows; ++r) EXPECT_EQ(s.gridRow(r), std::string(80, ' '));
}

TEST_F(ScreenTest, AreaScrollWholeRows) {
  labelRows();
  // Direction +1 moves the area's rows up and blanks its bottom row; a one-row area is only
  // blanked.
  s.AreaScroll(1, 5, 80, 5, +1);  // one row: simply blanked
  EXPECT_EQ(column1(), "ABCD FGHIJKLMNOPQRSTUVWX");
  // Rows 4..10 move down: row 4 is blanked, D lands on row 5 and J falls off the bottom of the
  // area.
  s.AreaScroll(80, 10, 1, 4, -1);
  EXPECT_EQ(column1(), "ABC D FGHIKLMNOPQRSTUVWX");
  s.AreaScroll(1, 1, 80, 24, +1);
  s.AreaScroll(1, 20, 80, 24, +1);
  EXPECT_EQ(column1(), "BC D FGHIKLMNOPQRSTVWX  ");
}

TEST_F(ScreenTest, AreaScrollPartialColumns) {
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 6; ++c) s.DrawCell(c, r, uint8_t('0' + r));
  // Columns 2..3 of rows 1..4 move up one row and row 4 is blanked there; columns 1 and 4..6 keep
  // their digits.
  s.AreaScroll(2, 1, 3, 4, +1);
  EXPECT_EQ(s.gridRow(1).substr(0, 6), "122111");
  EXPECT_EQ(s.gridRow(4).substr(0, 6), "4  444");
  s.AreaScroll(3, 4, 2, 1, -1);  // corners in any order
  EXPECT_EQ(s.gridRow(1).substr(0, 6), "1  111");
  EXPECT_EQ(s.gridRow(2).substr(0, 6), "222222");
  EXPECT_EQ(s.gridRow(4).substr(0, 6), "444444");
}

TEST_F(ScreenTest, LineScrollInsertAndDelete) {
  std::string row;
  for (int c = 1; c <= 80; ++c) row += char('0' + c % 10);
  for (int c = 1; c <= 80; ++c) s.DrawCell(c, 3, uint8_t(row[c - 1]));
  // +1 shifts columns 10..80 right and blanks column 10, and the byte that was in column 80 is
  // lost.
  s.LineScroll(10, 80, 3, +1);
  EXPECT_EQ(s.gridRow(3), row.substr(0, 9) + " " + row.substr(9, 70));
  // -1 shifts columns 10..80 left and blanks column 80, so the earlier shift is undone except for
  // the lost last byte.
  s.LineScroll(80, 10, 3, -1);  // and back, corners swapped
  EXPECT_EQ(s.gridRow(3), row.substr(0, 79) + " ");
  s.LineScroll(1, 1, 3, -1);  // a single cell is just blanked
  EXPECT_EQ(s.gridAt(1, 3), ' ');
}

TEST_F(ScreenTest, InvalidScrollDirectionsShowAMessageAndChangeNothing) {
  std::vector<std::string> shown;
  s.showMessage = [&](const std::string& m) { shown.push_back(m); };
  labelRows();
  // A direction of 0 or 2 is refused: each call reports through showMessage, and the grid is left
  // unchanged.
  s.AreaScroll(1, 1, 80, 24, 0);
  s.LineScroll(1, 80, 1, 2);
  ASSERT_EQ(shown.size(), 2u);
  // The message text is framed by CR and six spaces on each side.
  EXPECT_EQ(shown[0], "\r      invalid area scroll value (+1,-1 required)      \r");
  EXPECT_EQ(shown[1], "\r      invalid line scroll value (+1,-1 required)      \r");
  EXPECT_EQ(column1(), kLabels);
}

TEST_F(ScreenTest, DrawCellOutsideTheScreenTouchesNothing) {
  labelRows();
  // Column 0, column 81 and row 25 all lie off the grid and are ignored rather than clamped onto
  // an edge.
  s.DrawCell(0, 1, 'z');
  s.DrawCell(81, 1, 'z');
  s.DrawCell(1, 25, 'z');
  EXPECT_EQ(column1(), kLabels);
  // Nothing was clamped into row 1, because the rest of that row is still blank.
  EXPECT_EQ(s.gridRow(1).substr(1), std::string(79, ' '));
}

// ---------------------------------------------------------------------------
// Glyph table.

TEST(GlyphTableTest, Samples) {
  // The table starts at byte 127, so byte b is read at index b - 127. These samples include the
  // first and last entries.
  EXPECT_EQ(GlyphTable[127 - 127], u'\u2302');
  EXPECT_EQ(GlyphTable[128 - 127], u'\u00C7');
  EXPECT_EQ(GlyphTable[179 - 127], u'\u2502');
  EXPECT_EQ(GlyphTable[201 - 127], u'\u2554');
  EXPECT_EQ(GlyphTable[219 - 127], u'\u2588');
  EXPECT_EQ(GlyphTable[224 - 127], u'\u03B1');
  EXPECT_EQ(GlyphTable[254 - 127], u'\u25AA');
  EXPECT_EQ(GlyphTable[255 - 127], u'\u00A0');
}

}  // namespace
