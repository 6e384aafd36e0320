// SPDX-License-Identifier: MIT
// The text layer's pixels: the rendered cells (bank choice, erase colour,
// scrolling and palette changes, RxOverload, a new font, the glyph cache)
// and the screen font rule. The model alone is tested in test_screen.cpp.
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
#include "render/screen_font.h"
#include "render/screen_render.h"
#include "screen_fixture.h"

namespace {

QRgb toQ(Rgb c) { return qRgb(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

class ScreenTest : public ScreenFixture {
 protected:
  ScreenRenderer view{s};

  // Pixel (dx, dy) inside a cell of the rendered layer.
  QRgb px(int col, int row, int dx, int dy) {
    const QImage& img = view.render();
    return img.pixel((col - 1) * s.CellWidth() + dx, (row - 1) * s.CellHeight() + dy);
  }
  // Background: a space is nothing but background.
  QRgb backAt(int col, int row) { return px(col, row, 0, 0); }
  // Text colour: the middle of a full block glyph (byte 219) is pure ink.
  QRgb inkAt(int col, int row) { return px(col, row, s.CellWidth() / 2, s.CellHeight() / 2); }

  QImage cellImage(int col, int row) {
    return view.render().copy((col - 1) * s.CellWidth(), (row - 1) * s.CellHeight(), s.CellWidth(),
                           s.CellHeight());
  }
  // What drawing the character straight onto a cell would give.
  QImage reference(QChar c, Rgb fg, Rgb bg) {
    QImage ref(s.CellWidth(), s.CellHeight(), QImage::Format_RGB32);
    ref.fill(toQ(bg));
    QPainter p(&ref);
    p.setFont(view.font());
    p.setPen(QColor::fromRgb(toQ(fg)));
    p.drawText(0, QFontMetrics(view.font()).ascent(), QString(c));
    return ref;
  }
};

// ---------------------------------------------------------------------------
// Pixels.

TEST_F(ScreenTest, LayerSizeFollowsTheCell) {
  const QImage& img = view.render();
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
  view.render();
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
  view.render();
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
  view.render();
  QFont big = view.font();
  big.setPixelSize(20);
  const QSize cell = MeasureCell(big);
  view.setFont(big, cell.width(), cell.height());
  EXPECT_EQ(view.render().width(), 80 * cell.width());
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
  ImmediateLayer ref(view.font(), s.CellWidth(), s.CellHeight());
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
      ASSERT_EQ(view.render(), ref.img) << "after step " << step;
      ++checks;
    }
  }
  EXPECT_EQ(view.render(), ref.img);
  EXPECT_GT(checks, 50);
}

TEST_F(ScreenTest, GlyphCacheStartsAfreshWhenFullAndStaysExact) {
  // Large cells fill the cache's memory budget after a few thousand tiles.
  QFont big = view.font();
  big.setPixelSize(60);
  const QSize cell = MeasureCell(big);
  view.setFont(big, cell.width(), cell.height());
  ImmediateLayer ref(big, cell.width(), cell.height());
  for (int i = 0; i < 5000; ++i) {
    pal[15] = Rgb(i * 0x010307) & 0xFFFFFF;  // every cell a colour of its own
    const int col = 1 + i % 80, row = 1 + (i / 80) % 24;
    s.DrawCell(col, row, uint8_t('A' + i % 26));
    ref.draw(col, row, uint8_t('A' + i % 26), pal[15], pal[0], 0);
    if (i % 7 == 0) view.render();
  }
  EXPECT_EQ(view.render(), ref.img);
}

// ---------------------------------------------------------------------------
// Screen font.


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
  ScreenRenderer view(s);
  s.EmitText("a_b_c");
  const QImage& img = view.render();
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
  ScreenRenderer view(s);
  EXPECT_EQ(s.CellWidth(), 8);
  EXPECT_EQ(s.CellHeight(), MeasureCell(ResolveScreenFont("Terminal", 9, 0)).height());
}

}  // namespace
