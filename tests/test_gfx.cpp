// SPDX-License-Identifier: MIT
// The graphics command language: framing, parsing, drawing and the layer
// composition, driven through GfxInterpreter::Feed with byte strings.
#include <gtest/gtest.h>

#include <ostream>

#include <QImage>

#include <memory>
#include <string>

#include "render/compose.h"
#include "graphics/gfx.h"
#include "serial/clock.h"
#include "serial/link.h"

namespace {

constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kRed = 0xFFFF0000u;

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override { Resize(640, 384); }
  void Resize(int w, int h) {
    gfx = std::make_unique<GfxInterpreter>(st, pal, *link);
    gfx->setSize(w, h);
  }
  // Feed every byte and collect what would reach EmitChar.
  std::string Feed(std::string_view in) {
    std::string out;
    for (char c : in) out += gfx->Feed(uint8_t(c));
    return out;
  }
  std::string Cmd(const std::string& line) { return Feed("\x10" + line + "\r"); }
  QRgb Px(int x, int y) const { return gfx->image().pixel(x, y); }
  void Put(int x, int y, QRgb c) {
    Cmd("INK " + std::to_string(qRed(c)) + " " + std::to_string(qGreen(c)) + " " + std::to_string(qBlue(c)) + " 1");
    Cmd("PLOT " + std::to_string(x) + " " + std::to_string(y));
  }
  int CountColour(QRgb c) const {
    int n = 0;
    for (int y = 0; y < gfx->image().height(); ++y)
      for (int x = 0; x < gfx->image().width(); ++x) n += Px(x, y) == c;
    return n;
  }
  // True when any pixel within `r` of (x, y) is not black.
  bool InkNear(int x, int y, int r = 2) const {
    for (int yy = y - r; yy <= y + r; ++yy)
      for (int xx = x - r; xx <= x + r; ++xx)
        if (gfx->image().valid(xx, yy) && Px(xx, yy) != kBlack) return true;
    return false;
  }
  std::string Sent() {
    uint8_t buf[64];
    const int n = link->PeekTx(buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
  }

  TermState st;
  Palette pal = DefaultPalette;
  std::unique_ptr<Link> link = std::make_unique<Link>();
  std::unique_ptr<GfxInterpreter> gfx;
};

struct LineCase {
  const char* name;
  std::string in;
  std::string out;       // what reaches EmitChar
  int px = -1, py = -1;  // a pixel that must now be red (pen colour)
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Accepted and rejected lines. A rejected line comes back out whole, DLE and
// CR included, and the LF after it is not swallowed.
const LineCase kLines[] = {
    {"PlotDropsLf", "\x10PLOT 10,20\r\n", "", 10, 20},
    {"AllLfsAfterCommandDropped", "\x10PLOT 10,20\r\n\n\nA", "A", 10, 20},
    {"LfAfterOtherByteKept", "\x10P 1 1\rX\n", "X\n", 1, 1},
    {"EmptyLineRejected", "\x10\r\n", "\x10\r\n"},
    {"OnlySeparatorsRejected", "\x10 ,;\t\r", "\x10 ,;\t\r"},
    {"UnknownWordRejected", "\x10" "FOO 1 2\r\n", "\x10" "FOO 1 2\r\n"},
    {"LowerKeywordWithParams", "\x10plot 3 4\r", "", 3, 4},
    {"LowerLetterWithParams", "\x10p 3 4\r", "", 3, 4},
    {"SemicolonSeparators", "\x10P;3;4\r", "", 3, 4},
    {"MixedCaseKeyword", "\x10pLoT,,3,,4\r", "", 3, 4},
    {"ControlBytesSeparate", "\x10PLOT\x0b" "7\x01" "8\r", "", 7, 8},
    {"DleInsideLineIsSeparator", "\x10PLOT\x10" "5 6\r", "", 5, 6},
    {"DleMidTextStartsLine", "AB\x10P 9 9\rC", "ABC", 9, 9},
    {"PlusSignEndsWord", "\x10PLOT+5,10\r", "", 5, 10},
    {"MinusSignEndsWord", "\x10PLOT-5,10\r", ""},
    {"SignWithoutWordRejected", "\x10-5 10\r", "\x10-5 10\r"},
    {"FloatsTruncated", "\x10PLOT 10.9 20.9\r", "", 10, 20},
    {"ExponentAccepted", "\x10PLOT 1e1 2E+1\r", "", 10, 20},
    {"BareFractions", "\x10PLOT 5. .9\r", "", 5, 0},
    {"ExtraParamsIgnored", "\x10PLOT 3 4 99 x\r", "", 3, 4},
    {"MissingParamRejected", "\x10LINE 1 2 3\r", "\x10LINE 1 2 3\r"},
    {"NonNumberRejected", "\x10PLOT 10,abc\r", "\x10PLOT 10,abc\r"},
    {"HexRejected", "\x10PLOT 0x10 5\r", "\x10PLOT 0x10 5\r"},
    {"SignInsideNumberRejected", "\x10PLOT 5-3 1\r", "\x10PLOT 5-3 1\r"},
    {"DotAloneRejected", "\x10PLOT . 1\r", "\x10PLOT . 1\r"},
    {"InfRejected", "\x10PLOT inf 1\r", "\x10PLOT inf 1\r"},
    {"WordAloneNotUpperCased", "\x10plot\r", "\x10plot\r"},
    {"LowerLetterAloneRejected", "\x10p\r", "\x10p\r"},
    {"LetterWithoutParamsRejected", "\x10P\r", "\x10P\r"},
    {"UnknownLetterRejected", "\x10X 1 2\r", "\x10X 1 2\r"},
    {"PunctuationLetterRejected", "\x10! 1\r", "\x10! 1\r"},
    {"HighByteInWordRejected", "\x10PLOT\xe9 1 1\r", "\x10PLOT\xe9 1 1\r"},
    {"QueryAlone", "\x10?\r\n", ""},
    {"MoveToAccepted", "\x10MOVETO 1 1\r", ""},
    {"HugeValuesSaturate", "\x10PLOT 1e30 -1e30\r", ""},
    {"TextOutsideLinesPasses", "hello\r\n", "hello\r\n"},
};

class GfxLines : public GfxTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GfxLines, FeedAndDraw) {
  const LineCase& c = GetParam();
  EXPECT_EQ(Feed(c.in), c.out);
  EXPECT_FALSE(gfx->GfxOpen());
  EXPECT_TRUE(gfx->GfxBuf().empty());
  if (c.px >= 0) {
    EXPECT_EQ(Px(c.px, c.py), kRed);
    EXPECT_EQ(CountColour(kRed), 1);
  } else {
    EXPECT_EQ(CountColour(kBlack), 640 * 384);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GfxLines, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GfxTest, LayerShownByFirstSuccessAndHiddenByClear) {
  EXPECT_FALSE(gfx->visible());
  Cmd("FOO");
  EXPECT_FALSE(gfx->visible()) << "a rejected line does not show the layer";
  Cmd("SCROLL 0 0 99 99 0 0");
  EXPECT_TRUE(gfx->visible()) << "a do-nothing scroll still counts as success";
  Cmd("PLOT 5 5");
  gfx->Clear();
  EXPECT_FALSE(gfx->visible());
  EXPECT_EQ(CountColour(kBlack), 640 * 384);
  EXPECT_EQ(gfx->penColour(), makeRgb(255, 0, 0)) << "clearing leaves the pen alone";
}

TEST_F(GfxTest, SkipLfOnlyAfterSuccess) {
  Cmd("PLOT 1 1");
  EXPECT_TRUE(gfx->GfxSkipLf());
  Cmd("NOPE");
  EXPECT_FALSE(gfx->GfxSkipLf());
  EXPECT_EQ(Feed("\n"), "\n");
}

TEST_F(GfxTest, LineLengthLimit) {
  // DLE + text + CR of exactly 250 bytes is still processed.
  std::string line = "\x10PLOT 1 1";
  line.resize(249, ' ');
  EXPECT_EQ(Feed(line + "\r"), "");
  EXPECT_EQ(Px(1, 1), kRed);

  // One byte more and the 251st byte (the CR) gives it up as text.
  std::string longer = "\x10PLOT 2 2";
  longer.resize(250, ' ');
  EXPECT_EQ(Feed(longer + "\r"), longer + "\r");
  EXPECT_EQ(Px(2, 2), kBlack);

  // 300 bytes without CR: the first 251 come out together when the 251st
  // arrives, the other 49 pass one by one.
  std::string stream = "\x10" + std::string(299, 'A');
  std::string out;
  for (size_t i = 0; i < stream.size(); ++i) {
    const std::string_view got = gfx->Feed(uint8_t(stream[i]));
    if (i < 250) {
      EXPECT_TRUE(got.empty()) << i;
    } else if (i == 250) {
      EXPECT_EQ(got.size(), 251u);
    } else {
      EXPECT_EQ(got, "A");
    }
    out += got;
  }
  EXPECT_EQ(out, stream);
  EXPECT_FALSE(gfx->GfxOpen());
}

TEST_F(GfxTest, InkClampsColourAndKeepsWidth) {
  Cmd("INK 300 -5 128 2");
  EXPECT_EQ(gfx->penColour(), makeRgb(255, 0, 128));
  EXPECT_EQ(gfx->penWidth(), 2);
  Cmd("ink 1.9 -1.9 255.99 -7");
  EXPECT_EQ(gfx->penColour(), makeRgb(1, 0, 255));
  EXPECT_EQ(gfx->penWidth(), -7);
  Cmd("P 4 4");
  EXPECT_EQ(Px(4, 4), qRgb(1, 0, 255));
}

TEST_F(GfxTest, LineAndPenPosition) {
  Cmd("LINE 10 10 100 10");
  for (int x : {10, 55, 99}) EXPECT_EQ(Px(x, 10), kRed) << x;
  EXPECT_EQ(Px(55, 11), kBlack);
  EXPECT_EQ(gfx->penPos(), QPoint(100, 10));
  // DRAWTO continues from the end of the line; MOVETO only moves.
  Cmd("DRAWTO 100 50");
  EXPECT_EQ(Px(100, 30), kRed);
  Cmd("MOVETO 200 200");
  EXPECT_EQ(Px(200, 200), kBlack);
  Cmd("D 200 220");
  EXPECT_EQ(Px(200, 210), kRed);
  EXPECT_EQ(gfx->penPos(), QPoint(200, 220));
  // PLOT and the rejected line leave the position alone.
  Cmd("PLOT 5 5");
  Cmd("LINE 1 2 3");
  EXPECT_EQ(gfx->penPos(), QPoint(200, 220));
}

TEST_F(GfxTest, WidePenAndBlackInkErases) {
  Cmd("INK 0 255 0 5");
  Cmd("LINE 10 50 100 50");
  EXPECT_EQ(Px(50, 52), qRgb(0, 255, 0));
  EXPECT_EQ(Px(50, 56), kBlack);
  // A line of no length leaves a dot of the pen's size.
  Cmd("LINE 300 300 300 300");
  EXPECT_EQ(Px(300, 300), qRgb(0, 255, 0));
  EXPECT_EQ(Px(301, 301), qRgb(0, 255, 0));
  EXPECT_EQ(Px(305, 300), kBlack);
  Cmd("INK 0 0 0 1");
  Cmd("LINE 0 50 200 50");
  EXPECT_EQ(Px(50, 50), kBlack);
  EXPECT_EQ(Px(50, 52), qRgb(0, 255, 0));
}

TEST_F(GfxTest, ClearRectIncludesBothCorners) {
  Cmd("INK 255 255 255 1");
  for (int y = 0; y < 20; ++y) Cmd("LINE 0 " + std::to_string(y) + " 19 " + std::to_string(y));
  Cmd("CLEAR 5 5 5 5");
  EXPECT_EQ(Px(5, 5), kBlack);
  EXPECT_EQ(CountColour(kBlack), 640 * 384 - 400 + 1);
  // Corners in the other order cover the same inclusive rectangle.
  Cmd("C 12 14 10 10");
  for (int y = 9; y <= 15; ++y)
    for (int x = 9; x <= 13; ++x)
      EXPECT_EQ(Px(x, y) == kBlack, (x >= 10 && x <= 12 && y >= 10 && y <= 14) || (x == 5 && y == 5)) << x << "," << y;
  // Clipped to the layer.
  Cmd("CLEAR -100 -100 2 2");
  EXPECT_EQ(Px(0, 0), kBlack);
  EXPECT_EQ(Px(3, 3), qRgb(255, 255, 255));
}

TEST_F(GfxTest, FillIsABorderFill) {
  // A red box with a green pixel inside: the fill stops at red only, so it
  // paints over the green pixel and leaves the outside alone.
  Cmd("LINE 10 10 50 10");
  Cmd("LINE 50 10 50 40");
  Cmd("LINE 50 40 10 40");
  Cmd("LINE 10 40 10 10");
  Put(30, 30, qRgb(0, 255, 0));
  Cmd("INK 255 0 0 1");
  const int border = CountColour(kRed);
  Cmd("FILL 20 20");
  EXPECT_EQ(CountColour(kRed), border + 39 * 29);
  EXPECT_EQ(Px(30, 30), kRed);
  EXPECT_EQ(Px(9, 9), kBlack);
  EXPECT_EQ(Px(51, 25), kBlack);
  // On the pen colour or off the layer nothing changes, yet the line is good.
  EXPECT_EQ(Cmd("FILL 10 10"), "");
  EXPECT_EQ(Cmd("FILL -1 5"), "");
  EXPECT_EQ(CountColour(kRed), border + 39 * 29);
  // Outside the box the fill runs round it to the edges of the layer.
  Cmd("INK 0 0 255 1");
  Cmd("F 0 0");
  EXPECT_EQ(CountColour(qRgb(0, 0, 255)), 640 * 384);
}

TEST_F(GfxTest, FillWindingRegion) {
  // A comb whose teeth the fill must enter from below and above.
  Resize(40, 20);
  for (int x = 2; x < 38; x += 4) Cmd("LINE " + std::to_string(x) + " 0 " + std::to_string(x) + " 15");
  for (int x = 4; x < 38; x += 4) Cmd("LINE " + std::to_string(x) + " 5 " + std::to_string(x) + " 19");
  const int border = CountColour(kRed);
  Cmd("FILL 0 0");
  EXPECT_EQ(CountColour(kRed), 40 * 20) << "every non-border pixel is reachable, border " << border;
}

// SCROLL against a model: every destination pixel takes its source pixel,
// then the vacated strips turn black.
struct ScrollCase {
  int x1, y1, x2, y2, dx, dy;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
  *os << "SCROLL " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " by " << c.dx << "," << c.dy;
}

class GfxScroll : public GfxTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(GfxScroll, MatchesModel) {
  const ScrollCase c = GetParam();
  Resize(40, 30);
  auto colour = [](int x, int y) { return qRgb(x * 5 + 1, y * 7 + 1, (x * y) % 200 + 1); };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) Put(x, y, colour(x, y));
  const QImage before = gfx->image().copy();
  Cmd("SCROLL " + std::to_string(c.x1) + " " + std::to_string(c.y1) + " " + std::to_string(c.x2) + " " +
      std::to_string(c.y2) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));

  QImage want = before.copy();
  const int L = std::min(c.x1, c.x2), R = std::max(c.x1, c.x2) + 1;
  const int T = std::min(c.y1, c.y2), B = std::max(c.y1, c.y2) + 1;
  for (int y = T; y < B; ++y)
    for (int x = L; x < R; ++x) {
      const int sx = x - c.dx, sy = y - c.dy;
      if (sx >= L && sx < R && sy >= T && sy < B && want.valid(x, y) && before.valid(sx, sy))
        want.setPixel(x, y, before.pixel(sx, sy));
      const bool vacX = c.dx > 0 ? x < L + c.dx : c.dx < 0 && x >= R + c.dx;
      const bool vacY = c.dy > 0 ? y < T + c.dy : c.dy < 0 && y >= B + c.dy;
      if ((vacX || vacY) && want.valid(x, y)) want.setPixel(x, y, kBlack);
    }
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Px(x, y), want.pixel(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Table, GfxScroll,
                         ::testing::Values(ScrollCase{2, 3, 30, 20, 0, 5}, ScrollCase{2, 3, 30, 20, 0, -5},
                                           ScrollCase{2, 3, 30, 20, 7, 0}, ScrollCase{2, 3, 30, 20, -7, 0},
                                           ScrollCase{2, 3, 30, 20, 3, 4}, ScrollCase{2, 3, 30, 20, -3, -4},
                                           ScrollCase{30, 20, 2, 3, 1, -1}, ScrollCase{0, 0, 39, 29, 0, 1},
                                           ScrollCase{0, 0, 39, 29, 0, 0}, ScrollCase{5, 5, 9, 9, 20, 0},
                                           ScrollCase{-10, -10, 50, 50, 2, 2}));

TEST_F(GfxTest, ScrollTopAreaUp) {
  Cmd("LINE 0 50 99 50");
  Cmd("LINE 0 99 99 99");
  Cmd("LINE 0 150 99 150");
  Cmd("SCROLL 0 0 99 99 0 -10");
  EXPECT_EQ(Px(50, 40), kRed);
  EXPECT_EQ(Px(50, 50), kBlack);
  EXPECT_EQ(Px(50, 89), kRed) << "row 99 moved up to 89";
  for (int y = 90; y < 100; ++y) EXPECT_EQ(Px(50, y), kBlack) << y;
  EXPECT_EQ(Px(50, 150), kRed) << "outside the area nothing moves";
}

TEST_F(GfxTest, ArcAnglesRunClockwiseFromUp) {
  Cmd("ARC 0 0 100 100 0 360");
  for (auto [x, y] : {std::pair{50, 0}, {100, 50}, {50, 100}, {0, 50}, {85, 15}, {15, 85}})
    EXPECT_TRUE(InkNear(x, y)) << "full circle at " << x << "," << y;
  EXPECT_FALSE(InkNear(50, 50, 10));

  gfx->Clear();
  Cmd("ARC 0 0 100 100 0 90");  // the quarter from 12 to 3 o'clock
  EXPECT_TRUE(InkNear(85, 15));
  EXPECT_FALSE(InkNear(15, 15, 3));
  EXPECT_FALSE(InkNear(85, 85, 3));
  EXPECT_FALSE(InkNear(15, 85, 3));

  gfx->Clear();
  Cmd("ARC 0 0 100 100 270 90");  // 9 o'clock over the top to 3 o'clock
  EXPECT_TRUE(InkNear(15, 15));
  EXPECT_TRUE(InkNear(50, 0));
  EXPECT_TRUE(InkNear(85, 15));
  EXPECT_FALSE(InkNear(50, 100, 5));

  gfx->Clear();
  Cmd("ARC 0 0 200 100 90 180");  // ellipse: 3 o'clock down to 6 o'clock
  EXPECT_TRUE(InkNear(171, 85));
  EXPECT_FALSE(InkNear(29, 85, 3));
  EXPECT_FALSE(InkNear(171, 15, 3));
  EXPECT_EQ(gfx->penPos(), QPoint(0, 0)) << "ARC leaves the pen where it was";
}

TEST_F(GfxTest, ExtremeValuesStayQuickAndClipped) {
  const uint64_t start = TickMs();
  Cmd("INK 255 0 0 2000000000");
  Cmd("LINE -2000000000 10 2000000000 10");
  EXPECT_EQ(Px(320, 200), kRed);
  EXPECT_EQ(Cmd("ARC -2000000000 -2000000000 2000000000 2000000000 0 360"), "");
  Cmd("INK 0 255 0 1");
  Cmd("LINE -2000000000 5 2000000000 5");
  EXPECT_EQ(Px(320, 5), qRgb(0, 255, 0));
  // The top of a huge circle crosses the layer as a nearly straight line.
  gfx->Clear();
  Cmd("ARC -99999680 100 100000320 200000100 270 90");
  EXPECT_TRUE(InkNear(320, 100, 1));
  EXPECT_FALSE(InkNear(320, 300, 5));
  EXPECT_EQ(Cmd("SCROLL -2147483648 -2147483648 2147483647 2147483647 2147483647 -2147483648"), "");
  EXPECT_EQ(Cmd("CLEAR 2147483647 2147483647 -2147483648 -2147483648"), "");
  EXPECT_EQ(CountColour(kBlack), 640 * 384);
  // Not a timing test: a pen capped to the layer's size takes milliseconds,
  // an uncapped one would not finish at all.
  EXPECT_LT(ElapsedMs(start), 20000);
}

TEST_F(GfxTest, SizeReportOnlyOnlineWithoutPaste) {
  link->ConnState = LinkState::Online;
  Cmd("? 99");
  EXPECT_EQ(Sent(), "640, 384\r");
  link->ConsumeTx(link->TxWaiting());

  st.PastePos = 3;
  gfx->Clear();
  EXPECT_EQ(Cmd("?"), "");
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(gfx->visible()) << "the query shows the layer even when nothing is sent";

  st.PastePos = 0;
  link->ConnState = LinkState::Offline;
  Cmd("?");
  EXPECT_EQ(Sent(), "");

  link->ConnState = LinkState::Online;
  Resize(80 * 9, 24 * 14);
  Cmd("?");
  EXPECT_EQ(Sent(), "720, 336\r");
}

TEST(ComposeLayers, BlackGraphicsShowsTextBeneath) {
  QImage text(8, 4, QImage::Format_RGB32);
  text.fill(qRgb(10, 20, 30));
  text.setPixel(1, 1, qRgb(200, 200, 200));
  QImage g(8, 4, QImage::Format_RGB32);
  g.fill(kBlack);
  g.setPixel(1, 1, qRgb(0, 0, 1));   // nearly black still covers
  g.setPixel(2, 2, qRgb(255, 0, 0));
  QImage out;
  ComposeLayers(text, g, out);
  ASSERT_EQ(out.size(), text.size());
  EXPECT_EQ(out.pixel(1, 1), qRgb(0, 0, 1));
  EXPECT_EQ(out.pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_EQ(out.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(out.pixel(7, 3), qRgb(10, 20, 30));

  // A smaller graphics image covers only its own area; a text image of
  // another format is converted.
  QImage small(2, 2, QImage::Format_RGB32);
  small.fill(qRgb(0, 255, 0));
  QImage text16 = text.convertToFormat(QImage::Format_RGB16);
  ComposeLayers(text16, small, out);
  EXPECT_EQ(out.pixel(1, 1), qRgb(0, 255, 0));
  EXPECT_EQ(out.pixel(2, 2), text16.pixel(2, 2));
}

}  // namespace
