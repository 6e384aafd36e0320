// SPDX-License-Identifier: MIT
// The text layer: cursor and TextGrid after byte strings through EmitChar,
// the primitives' edge cases, and the rendered pixels (bank choice, erase
// colour, scrolling and palette changes, RxOverload), the glyph table and
// the screen font rule.
#include <gtest/gtest.h>

#include <ostream>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QPainter>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "engine/screen.h"
#include "engine/screen_font.h"

namespace {

QRgb toQ(Rgb c) { return qRgb(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

class ScreenTest : public ::testing::Test {
 protected:
  TermState st;
  Palette pal = DefaultPalette;
  Screen s{st, pal};

  void feed(std::string_view bytes) { s.EmitText(bytes); }

  // Row letters 'A'..'X' in column 1 of rows 1..24, to follow rows around.
  void labelRows() {
    for (int r = 1; r <= kRows; ++r) s.DrawCell(1, r, uint8_t('A' + r - 1));
  }
  std::string column1() {
    std::string out;
    for (int r = 1; r <= kRows; ++r) out += s.gridAt(1, r);
    return out;
  }

  // Pixel (dx, dy) inside a cell of the rendered layer.
  QRgb px(int col, int row, int dx, int dy) {
    const QImage& img = s.render();
    return img.pixel((col - 1) * s.CellWidth() + dx, (row - 1) * s.CellHeight() + dy);
  }
  // Background: a space is nothing but background.
  QRgb backAt(int col, int row) { return px(col, row, 0, 0); }
  // Text colour: the middle of a full block glyph (byte 219) is pure ink.
  QRgb inkAt(int col, int row) { return px(col, row, s.CellWidth() / 2, s.CellHeight() / 2); }

  QImage cellImage(int col, int row) {
    return s.render().copy((col - 1) * s.CellWidth(), (row - 1) * s.CellHeight(), s.CellWidth(),
                           s.CellHeight());
  }
  // What drawing the character straight onto a cell would give.
  QImage reference(QChar c, Rgb fg, Rgb bg) {
    QImage ref(s.CellWidth(), s.CellHeight(), QImage::Format_RGB32);
    ref.fill(toQ(bg));
    QPainter p(&ref);
    p.setFont(s.font());
    p.setPen(QColor::fromRgb(toQ(fg)));
    p.drawText(0, QFontMetrics(s.font()).ascent(), QString(c));
    return ref;
  }
};

// ---------------------------------------------------------------------------
// Byte strings through EmitChar.

struct EmitCase {
  const char* name;
  int col, row;           // cursor before
  int top, bottom;        // scrolling region
  bool insert;
  std::string bytes;
  int endCol, endRow;     // cursor after
  std::string column1;    // column 1 of rows 1..24 afterwards ("" = not checked)
  std::vector<std::pair<int, std::string>> rows;  // row -> expected start of TextGrid row
};

void PrintTo(const EmitCase& c, std::ostream* os) { *os << c.name; }

const std::string kLabels = "ABCDEFGHIJKLMNOPQRSTUVWX";
const std::string k80(80, 'x');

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
  labelRows();
  st.CursorCol = c.col;
  st.CursorRow = c.row;
  st.ScrollTop = c.top;
  st.ScrollBottom = c.bottom;
  st.InsertMode = c.insert;
  feed(c.bytes);
  EXPECT_EQ(st.CursorCol, c.endCol);
  EXPECT_EQ(st.CursorRow, c.endRow);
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
  feed("Z");  // column 80: overwritten, nothing shifted
  EXPECT_EQ(s.gridRow(1).substr(78), "pZ");
  s.SetCursor(79, 1);
  feed("Y");  // column 79: its byte moves to 80, the one in 80 is lost
  EXPECT_EQ(s.gridRow(1).substr(78), "Yp");
  EXPECT_EQ(st.CursorCol, 80);
}

TEST_F(ScreenTest, CursorMovedOnlyWhenThePositionChanges) {
  st.CursorMoved = false;
  feed("\r\x07\x1b");  // already at column 1
  EXPECT_FALSE(st.CursorMoved);
  feed("a");
  EXPECT_TRUE(st.CursorMoved);
  st.CursorMoved = false;
  s.SetCursor(2, 1);  // the same place still counts as placed
  EXPECT_TRUE(st.CursorMoved);
}

TEST_F(ScreenTest, LoggedBytes) {
  std::string logged;
  s.logChar = [&](uint8_t b) { logged += char(b); };
  feed("a\tb");
  EXPECT_EQ(logged, "") << "nothing while logging is off";
  st.Logging = true;
  feed("a\tb\r\n\x0b\x0c\x7f\xb3\x07\x08\x1b~");
  EXPECT_EQ(logged, "a\tb\r\n~");
  EXPECT_EQ(st.LastChar, '~');
}

TEST_F(ScreenTest, BellCountStopsAtSixteen) {
  feed(std::string(20, '\x07'));
  EXPECT_EQ(st.BellCount.load(), 16);
}

// ---------------------------------------------------------------------------
// Primitives.

TEST_F(ScreenTest, SetCursorClampsAndLeavesMinusOne) {
  s.SetCursor(7, 3);
  s.SetCursor(-1, 30);
  EXPECT_EQ(st.CursorCol, 7);
  EXPECT_EQ(st.CursorRow, 24);
  s.SetCursor(-5, 0);
  EXPECT_EQ(st.CursorCol, 1);
  EXPECT_EQ(st.CursorRow, 1);
  s.SetCursor(200, -1);
  EXPECT_EQ(st.CursorCol, 80);  // never the pending column
  EXPECT_EQ(st.CursorRow, 1);
}

TEST_F(ScreenTest, EraseRectOrdersAndClampsCorners) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) s.DrawCell(c, r, 'x');
  s.EraseRect(5, 3, 2, 2);
  EXPECT_EQ(s.gridRow(2).substr(0, 6), "x    x");
  EXPECT_EQ(s.gridRow(3).substr(0, 6), "x    x");
  EXPECT_EQ(s.gridRow(4).substr(0, 6), "xxxxxx");
  s.EraseRect(200, 99, -3, 0);
  for (int r = 1; r <= kRows; ++r) EXPECT_EQ(s.gridRow(r), std::string(80, ' '));
}

TEST_F(ScreenTest, AreaScrollWholeRows) {
  labelRows();
  s.AreaScroll(1, 5, 80, 5, +1);  // one row: simply blanked
  EXPECT_EQ(column1(), "ABCD FGHIJKLMNOPQRSTUVWX");
  s.AreaScroll(80, 10, 1, 4, -1);
  EXPECT_EQ(column1(), "ABC D FGHIKLMNOPQRSTUVWX");
  s.AreaScroll(1, 1, 80, 24, +1);
  s.AreaScroll(1, 20, 80, 24, +1);
  EXPECT_EQ(column1(), "BC D FGHIKLMNOPQRSTVWX  ");
}

TEST_F(ScreenTest, AreaScrollPartialColumns) {
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 6; ++c) s.DrawCell(c, r, uint8_t('0' + r));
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
  s.LineScroll(10, 80, 3, +1);
  EXPECT_EQ(s.gridRow(3), row.substr(0, 9) + " " + row.substr(9, 70));
  s.LineScroll(80, 10, 3, -1);  // and back, corners swapped
  EXPECT_EQ(s.gridRow(3), row.substr(0, 79) + " ");
  s.LineScroll(1, 1, 3, -1);  // a single cell is just blanked
  EXPECT_EQ(s.gridAt(1, 3), ' ');
}

TEST_F(ScreenTest, InvalidScrollDirectionsShowAMessageAndChangeNothing) {
  std::vector<std::string> shown;
  s.showMessage = [&](const std::string& m) { shown.push_back(m); };
  labelRows();
  s.AreaScroll(1, 1, 80, 24, 0);
  s.LineScroll(1, 80, 1, 2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "\r      invalid area scroll value (+1,-1 required)      \r");
  EXPECT_EQ(shown[1], "\r      invalid line scroll value (+1,-1 required)      \r");
  EXPECT_EQ(column1(), kLabels);
}

TEST_F(ScreenTest, DrawCellOutsideTheScreenTouchesNothing) {
  labelRows();
  s.DrawCell(0, 1, 'z');
  s.DrawCell(81, 1, 'z');
  s.DrawCell(1, 25, 'z');
  EXPECT_EQ(column1(), kLabels);
  EXPECT_EQ(s.gridRow(1).substr(1), std::string(79, ' '));
}

// ---------------------------------------------------------------------------
// Pixels.

TEST_F(ScreenTest, LayerSizeFollowsTheCell) {
  const QImage& img = s.render();
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  EXPECT_EQ(img.width(), 80 * s.CellWidth());
  EXPECT_EQ(img.height(), 24 * s.CellHeight());
}

struct BankCase {
  int dimMode;
  bool dim, reverse;
  int fg, bg;
  int textEntry, backEntry;
};

void PrintTo(const BankCase& c, std::ostream* os) {
  *os << "DimMode " << c.dimMode << (c.dim ? " dim" : "") << (c.reverse ? " reverse" : "") << " fg " << c.fg << " bg "
      << c.bg << " -> entries " << c.textEntry << "/" << c.backEntry;
}

class BankTable : public ScreenTest, public ::testing::WithParamInterface<BankCase> {};

TEST_P(BankTable, DrawnColours) {
  const BankCase& c = GetParam();
  st.DimMode = Dimming(c.dimMode);
  st.Dim = c.dim;
  st.Reverse = c.reverse;
  st.CurrentFg = c.fg;
  st.CurrentBg = c.bg;
  feed("\xdb ");
  EXPECT_EQ(inkAt(1, 1), toQ(pal[c.textEntry]));
  EXPECT_EQ(backAt(2, 1), toQ(pal[c.backEntry]));
}

INSTANTIATE_TEST_SUITE_P(Screen, BankTable,
                         ::testing::Values(BankCase{0, false, false, 7, 0, 15, 0},  // white on black
                                           BankCase{0, true, false, 7, 0, 7, 0},    // dim text
                                           BankCase{0, false, false, 3, 4, 11, 4},  // background dimmed
                                           BankCase{1, true, false, 7, 0, 15, 0},   // dim drawn as normal
                                           BankCase{1, false, false, 2, 4, 10, 4},
                                           BankCase{2, false, false, 7, 4, 15, 12},  // bright background
                                           BankCase{2, false, false, 7, 0, 15, 0},
                                           BankCase{5, true, false, 1, 6, 9, 14},   // other values as 2
                                           BankCase{0, true, true, 2, 0, 0, 2},     // roles swap, banks stay
                                           BankCase{2, false, true, 1, 3, 11, 9}));

TEST_F(ScreenTest, EraseUsesTheDimmedBackgroundOnly) {
  st.DimMode = Dimming::Bright2;
  st.CurrentFg = 1;
  st.CurrentBg = 4;
  feed(" ");
  EXPECT_EQ(backAt(1, 1), toQ(pal[12]));
  st.Reverse = true;
  st.Dim = true;
  s.EraseRect(2, 1, 3, 1);
  EXPECT_EQ(backAt(2, 1), toQ(pal[4]));
  EXPECT_EQ(px(3, 1, s.CellWidth() - 1, s.CellHeight() - 1), toQ(pal[4]));
  EXPECT_EQ(backAt(4, 1), toQ(pal[0]));  // untouched
  st.Reverse = false;
  st.CurrentBg = 0;
  s.SetCursor(5, 1);
  feed(" ");
  s.EraseRect(6, 1, 6, 1);
  EXPECT_EQ(backAt(5, 1), toQ(pal[0]));
  EXPECT_EQ(backAt(6, 1), toQ(pal[0]));
}

TEST_F(ScreenTest, ScrollingCarriesEachCellsLook) {
  st.CurrentFg = 1;  // red block on row 2
  s.SetCursor(1, 2);
  feed("\xdb");
  st.CurrentFg = 2;  // green block on row 24
  s.SetCursor(3, 24);
  feed("\xdb");
  s.render();
  st.CurrentBg = 4;  // the brush for the scrolled-in row
  s.SetCursor(1, 24);
  feed("\n");
  EXPECT_EQ(inkAt(1, 1), toQ(pal[9]));
  EXPECT_EQ(inkAt(3, 23), toQ(pal[10]));
  EXPECT_EQ(backAt(1, 2), toQ(pal[0]));
  EXPECT_EQ(backAt(1, 24), toQ(pal[4]));
  EXPECT_EQ(backAt(80, 24), toQ(pal[4]));

  // Down, and sideways within a row, without a frame in between.
  s.AreaScroll(1, 1, 80, 24, -1);
  s.LineScroll(1, 80, 2, +1);
  EXPECT_EQ(inkAt(2, 2), toQ(pal[9]));
  EXPECT_EQ(backAt(1, 2), toQ(pal[4]));
  EXPECT_EQ(inkAt(3, 24), toQ(pal[10]));
}

TEST_F(ScreenTest, PaletteChangesDoNotRecolourDrawnCells) {
  feed("\xdb");
  s.render();
  feed("\xdb");  // drawn, not yet rendered
  pal[15] = 0x123456;
  pal[0] = 0x654321;
  EXPECT_EQ(inkAt(1, 1), toQ(DefaultPalette[15]));
  EXPECT_EQ(inkAt(2, 1), toQ(DefaultPalette[15]));
  EXPECT_EQ(backAt(3, 1), toQ(DefaultPalette[0]));
  feed("\xdb");  // new cells take the new palette
  EXPECT_EQ(inkAt(3, 1), toQ(0x123456));
}

TEST_F(ScreenTest, RxOverloadKeepsOldPixelsButRecordsTheByte) {
  feed("A");
  const QImage before = cellImage(1, 1);
  st.RxOverload = true;
  st.CurrentFg = 1;
  s.SetCursor(1, 1);
  feed("B");
  EXPECT_EQ(cellImage(1, 1), before);
  EXPECT_EQ(s.gridAt(1, 1), 'B');
  EXPECT_EQ(st.CursorCol, 2);
  // Erasing and scrolling still act on the pixels.
  s.EraseRect(1, 1, 1, 1);
  EXPECT_EQ(inkAt(1, 1), toQ(pal[0]));
  st.RxOverload = false;
  s.SetCursor(1, 1);
  feed("B");
  EXPECT_EQ(cellImage(1, 1), reference('B', pal[9], pal[0]));
}

TEST_F(ScreenTest, GlyphsAreDrawnAsTextAtTheCellsCorner) {
  st.FontStyle = 0;
  feed("A\xb3\xfe\x7f");
  EXPECT_EQ(cellImage(1, 1), reference('A', pal[15], pal[0]));
  EXPECT_EQ(cellImage(2, 1), reference(QChar(0x2502), pal[15], pal[0]));
  EXPECT_EQ(cellImage(3, 1), reference(QChar(0x25AA), pal[15], pal[0]));
  EXPECT_NE(cellImage(3, 1), reference(QChar(0x25A0), pal[15], pal[0]));
  EXPECT_EQ(cellImage(4, 1), reference(QChar(0x2302), pal[15], pal[0]));
}

TEST_F(ScreenTest, UnderlineShowsEvenUnderASpace) {
  feed(" ");
  st.FontStyle = StyleUnderline;
  feed(" ");
  EXPECT_NE(cellImage(2, 1), cellImage(1, 1));
}

TEST_F(ScreenTest, NewFontRecreatesTheLayerWithTheSameCells) {
  st.CurrentFg = 2;
  feed("\xdb");
  s.render();
  QFont big = s.font();
  big.setPixelSize(20);
  const QSize cell = MeasureCell(big);
  s.setFont(big, cell.width(), cell.height());
  EXPECT_EQ(s.render().width(), 80 * cell.width());
  EXPECT_EQ(inkAt(1, 1), toQ(pal[10]));
}

// The same operations drawn the slow, immediate way: each one acts on the
// pixels at once (glyph at the cell's corner on an opaque background, clipped
// to the cell; scrolling copies pixels). Whatever the order of operations,
// frames, palette changes and RxOverload, the layer must end up identical.
class ImmediateLayer {
 public:
  ImmediateLayer(const QFont& font, int cw, int ch)
      : img(kCols * cw, kRows * ch, QImage::Format_RGB32), font_(font), cw_(cw), ch_(ch) {
    img.fill(toQ(DefaultPalette[0]));
  }
  QRect cells(int x1, int y1, int x2, int y2) const {
    return QRect((x1 - 1) * cw_, (y1 - 1) * ch_, (x2 - x1 + 1) * cw_, (y2 - y1 + 1) * ch_);
  }
  void draw(int col, int row, uint8_t byte, Rgb fg, Rgb bg, int style) {
    QPainter p(&img);
    const QRect r = cells(col, row, col, row);
    p.setClipRect(r);
    p.fillRect(r, QColor::fromRgb(toQ(bg)));
    QFont f = font_;
    ApplyFontStyle(f, style);
    p.setFont(f);
    p.setPen(QColor::fromRgb(toQ(fg)));
    const QChar c = byte >= 127 ? QChar(GlyphTable[byte - 127]) : QChar(byte);
    p.drawText(r.left(), r.top() + QFontMetrics(font_).ascent(), QString(c));
  }
  void fill(const QRect& r, Rgb c) { QPainter(&img).fillRect(r, QColor::fromRgb(toQ(c))); }
  void copy(const QRect& from, QPoint to) {
    const QImage part = img.copy(from);
    QPainter(&img).drawImage(to, part);
  }
  QImage img;

 private:
  QFont font_;
  int cw_, ch_;
};

TEST_F(ScreenTest, MatchesImmediateDrawingWhateverTheOrder) {
  ImmediateLayer ref(s.font(), s.CellWidth(), s.CellHeight());
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  const uint8_t glyphs[] = {'A', 'g', '#', ' ', '_', 179, 219, 254, 127, 196};
  const int styles[] = {0, StyleBold, StyleUnderline, StyleBold | StyleUnderline};
  int checks = 0;
  for (int step = 0; step < 3000; ++step) {
    const int op = pick(0, 99);
    int x1 = pick(1, 80), x2 = pick(1, 80), y1 = pick(1, 24), y2 = pick(1, 24);
    st.CurrentBg = pick(0, 7);
    const Rgb brush = pal[st.CurrentBg];
    if (op < 55) {  // a glyph with the current attributes, normal text bank
      st.CurrentFg = pick(0, 7);
      st.FontStyle = uint8_t(styles[pick(0, 3)]);
      const uint8_t g = glyphs[pick(0, 9)];
      s.DrawCell(x1, y1, g);
      if (!st.RxOverload) ref.draw(x1, y1, g, pal[8 + st.CurrentFg], brush, st.FontStyle);
      continue;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (op < 60) {
      s.EraseRect(x1, y1, x2, y2);
      ref.fill(ref.cells(x1, y1, x2, y2), brush);
    } else if (op < 75) {
      const bool whole = pick(0, 1);
      if (whole) x1 = 1, x2 = 80;
      const int dir = pick(0, 1) ? 1 : -1;
      s.AreaScroll(x1, y1, x2, y2, dir);
      if (y2 > y1) {
        if (dir == 1)
          ref.copy(ref.cells(x1, y1 + 1, x2, y2), ref.cells(x1, y1, x1, y1).topLeft());
        else
          ref.copy(ref.cells(x1, y1, x2, y2 - 1), ref.cells(x1, y1 + 1, x1, y1 + 1).topLeft());
      }
      const int blank = dir == 1 ? y2 : y1;
      ref.fill(ref.cells(x1, blank, x2, blank), brush);
    } else if (op < 85) {
      const int dir = pick(0, 1) ? 1 : -1;
      s.LineScroll(x1, x2, y1, dir);
      if (x2 > x1) {
        if (dir == -1)
          ref.copy(ref.cells(x1 + 1, y1, x2, y1), ref.cells(x1, y1, x1, y1).topLeft());
        else
          ref.copy(ref.cells(x1, y1, x2 - 1, y1), ref.cells(x1 + 1, y1, x1 + 1, y1).topLeft());
      }
      const int blank = dir == -1 ? x2 : x1;
      ref.fill(ref.cells(blank, y1, blank, y1), brush);
    } else if (op < 90) {
      pal[pick(0, 15)] = Rgb(rng() & 0xFFFFFF);
    } else if (op < 93) {
      st.RxOverload = !st.RxOverload;
    } else {
      ASSERT_EQ(s.render(), ref.img) << "after step " << step;
      ++checks;
    }
  }
  EXPECT_EQ(s.render(), ref.img);
  EXPECT_GT(checks, 50);
}

TEST_F(ScreenTest, GlyphCacheStartsAfreshWhenFullAndStaysExact) {
  // Large cells fill the cache's memory budget after a few thousand tiles.
  QFont big = s.font();
  big.setPixelSize(60);
  const QSize cell = MeasureCell(big);
  s.setFont(big, cell.width(), cell.height());
  ImmediateLayer ref(big, cell.width(), cell.height());
  for (int i = 0; i < 5000; ++i) {
    pal[15] = Rgb(i * 0x010307) & 0xFFFFFF;  // every cell a colour of its own
    const int col = 1 + i % 80, row = 1 + (i / 80) % 24;
    s.DrawCell(col, row, uint8_t('A' + i % 26));
    ref.draw(col, row, uint8_t('A' + i % 26), pal[15], pal[0], 0);
    if (i % 7 == 0) s.render();
  }
  EXPECT_EQ(s.render(), ref.img);
}

// ---------------------------------------------------------------------------
// Glyph table and screen font.

TEST(GlyphTableTest, Samples) {
  EXPECT_EQ(GlyphTable[127 - 127], u'\u2302');
  EXPECT_EQ(GlyphTable[128 - 127], u'\u00C7');
  EXPECT_EQ(GlyphTable[179 - 127], u'\u2502');
  EXPECT_EQ(GlyphTable[201 - 127], u'\u2554');
  EXPECT_EQ(GlyphTable[219 - 127], u'\u2588');
  EXPECT_EQ(GlyphTable[224 - 127], u'\u03B1');
  EXPECT_EQ(GlyphTable[254 - 127], u'\u25AA');
  EXPECT_EQ(GlyphTable[255 - 127], u'\u00A0');
}

TEST(ScreenFontTest, MissingFamilyBecomesAnEightPixelFixedPitchFont) {
  ASSERT_FALSE(FontFamilyInstalled("Terminal"));
  const QFont f = ResolveScreenFont("Terminal", 9, 0);
  EXPECT_TRUE(QFontInfo(f).fixedPitch());
  EXPECT_EQ(MeasureCell(f).width(), 8);
  EXPECT_GE(MeasureCell(f).height(), 12);
  const QFont bold = ResolveScreenFont("Terminal", 9, StyleBold);
  EXPECT_TRUE(bold.bold());
}

TEST(ScreenFontTest, InstalledFamilyIsUsedAsChosen) {
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  const QString family = families.first();
  EXPECT_TRUE(FontFamilyInstalled(family.toUpper()));
  const QFont f = ResolveScreenFont(family.toLower(), 15, StyleItalic);
  EXPECT_EQ(QFontInfo(f).family().compare(family, Qt::CaseInsensitive), 0);
  EXPECT_EQ(f.pointSize(), 15);
  EXPECT_TRUE(f.italic());
}

// The lowest row of `text`'s ink drawn with its baseline at `ascent`, on a
// canvas far taller than any cell: -1 when nothing is drawn.
int LowestInkRow(const QFont& font, const QString& text, int ascent) {
  QImage img(64, 200, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(0, ascent, text);
  p.end();
  for (int y = img.height() - 1; y >= 0; --y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) >= 96) return y;
  return -1;
}

// Underscores, descenders and the underline style lie inside the cell, in
// the font the screen falls back to and in installed fixed-pitch families at
// small sizes.
TEST(ScreenFontTest, UnderscoresDescendersAndUnderlinesFitInTheCell) {
  struct Face {
    QString family;
    int size;
  };
  std::vector<Face> faces{{"Terminal", 9}};
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(family) && faces.size() < 5)
      for (int size : {7, 9, 10, 12}) faces.push_back({family, size});
  for (const Face& face : faces) {
    for (int style : {0, int(StyleBold), int(StyleUnderline)}) {
      const QFont f = ResolveScreenFont(face.family, face.size, style);
      const QFont plain = ResolveScreenFont(face.family, face.size, 0);
      const int cellHeight = MeasureCell(plain).height();
      const int ascent = QFontMetrics(plain).ascent();
      for (const QString text : {"_", "g", "j", "p", "q", "y", "|", ",", " "}) {
        EXPECT_LT(LowestInkRow(f, text, ascent), cellHeight)
            << face.family.toStdString() << " " << face.size << " style " << style << " '" << text.toStdString()
            << "'";
      }
    }
  }
}

// What the user saw: "a_b_c" read as "a b c".
TEST(ScreenFontTest, UnderscoresShowOnTheDefaultScreen) {
  TermState st;
  Screen s(st, DefaultPalette);
  s.EmitText("a_b_c");
  const QImage& img = s.render();
  const QRgb bg = img.pixel(img.width() - 1, img.height() - 1);
  for (int col : {2, 4}) {
    int ink = 0;
    for (int y = 0; y < s.CellHeight(); ++y)
      for (int x = (col - 1) * s.CellWidth(); x < col * s.CellWidth(); ++x) ink += img.pixel(x, y) != bg;
    EXPECT_GE(ink, s.CellWidth() / 2) << "column " << col;
  }
}

TEST(ScreenFontTest, ScreenStartsWithTheDefaultFont) {
  TermState st;
  Screen s(st, DefaultPalette);
  EXPECT_EQ(s.CellWidth(), 8);
  EXPECT_EQ(s.CellHeight(), MeasureCell(ResolveScreenFont("Terminal", 9, 0)).height());
}

}  // namespace
