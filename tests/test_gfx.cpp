// SPDX-License-Identifier: MIT
// The graphics command language: framing, parsing, the pixels it writes
// itself (points, rectangles, fill, scroll) and what it hands the stroke
// painter, driven through GfxInterpreter::Feed with byte strings. No Qt: the
// painted lines and arcs are tested in test_gfx_strokes.cpp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gfx_test_fixture.h"

namespace {

struct LineCase {
  const char* name;
  std::string in;
  // A rejected line comes back byte for byte here; accepted lines leave only the text around them.
  std::string out;       // what reaches EmitChar
  int px = -1, py = -1;  // a pixel that must now be red (pen colour)
};

// Makes the test listing print the case name instead of the struct's bytes.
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

// After any line the interpreter must be closed with an empty buffer; a case with a pixel must
// paint exactly that one pixel, any other case must leave all 640x384 pixels black.
TEST_P(GfxLines, FeedAndDraw) {
  const LineCase& c = GetParam();
  EXPECT_EQ(Feed(c.in), c.out);
  EXPECT_FALSE(gfx->GfxOpen());
  EXPECT_TRUE(gfx->GfxBuf().empty());
  // Cases without a pixel include accepted commands that draw nothing, such as PLOT at -5,10 off
  // the layer, MOVETO and the size query.
  if (c.px >= 0) {
    EXPECT_EQ(Px(c.px, c.py), kRed);
    EXPECT_EQ(CountColour(kRed), 1);
  } else {
    EXPECT_EQ(CountColour(kBlack), 640 * 384);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GfxLines, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// The layer starts hidden, the first accepted command shows it and Clear hides it again and
// blackens every pixel.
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

// SkipLf is set only by an accepted line, so after a rejected one a lone LF passes through as
// text.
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
  // 249 bytes plus the CR is 250, the longest line still run as a command.
  line.resize(249, ' ');
  EXPECT_EQ(Feed(line + "\r"), "");
  EXPECT_EQ(Px(1, 1), kRed);

  // One byte more and the 251st byte (the CR) gives it up as text.
  std::string longer = "\x10PLOT 2 2";
  longer.resize(250, ' ');
  // With 251 bytes the CR arrives past the limit, so the whole line, CR included, comes back as
  // text and nothing is plotted.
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

// Channels are truncated and clamped to 0..255 (300 becomes 255, -5 becomes 0, 255.99 becomes
// 255), while the width is stored as given, even -7.
TEST_F(GfxTest, InkClampsColourAndKeepsWidth) {
  Cmd("INK 300 -5 128 2");
  EXPECT_EQ(gfx->penColour(), makeRgb(255, 0, 128));
  EXPECT_EQ(gfx->penWidth(), 2);
  Cmd("ink 1.9 -1.9 255.99 -7");
  EXPECT_EQ(gfx->penColour(), makeRgb(1, 0, 255));
  EXPECT_EQ(gfx->penWidth(), -7);
  Cmd("P 4 4");
  EXPECT_EQ(Px(4, 4), Pixel(1, 0, 255));
}

// SCROLL against a model: every destination pixel takes its source pixel,
// then the vacated strips turn black.
struct ScrollCase {
  // Two corners in either order, inclusive, and the shift to apply to the pixels between them.
  int x1, y1, x2, y2, dx, dy;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
  *os << "SCROLL " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " by " << c.dx << "," << c.dy;
}

class GfxScroll : public GfxTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(GfxScroll, MatchesModel) {
  const ScrollCase c = GetParam();
  Resize(40, 30);
  // Every channel is at least 1, and the largest, 39*5+1 = 196 and 29*7+1 = 204, stay within a
  // byte.
  auto colour = [](int x, int y) { return Pixel(x * 5 + 1, y * 7 + 1, (x * y) % 200 + 1); };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) Put(x, y, colour(x, y));
  const GfxLayer before = gfx->layer();
  Cmd("SCROLL " + std::to_string(c.x1) + " " + std::to_string(c.y1) + " " + std::to_string(c.x2) + " " +
      std::to_string(c.y2) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));

  GfxLayer want = before;
  // Corners are sorted and the right and bottom made exclusive, so 30,20 to 2,3 gives L=2, R=31,
  // T=3, B=21.
  const int L = std::min(c.x1, c.x2), R = std::max(c.x1, c.x2) + 1;
  const int T = std::min(c.y1, c.y2), B = std::max(c.y1, c.y2) + 1;
  for (int y = T; y < B; ++y)
    for (int x = L; x < R; ++x) {
      // A pixel takes the value from dx,dy back only when that source lies inside the same
      // rectangle and both points are on the 40x30 layer.
      const int sx = x - c.dx, sy = y - c.dy;
      if (sx >= L && sx < R && sy >= T && sy < B && want.valid(x, y) && before.valid(sx, sy))
        want.row(y)[x] = before.pixel(sx, sy);
      // A positive shift blackens the first dx columns and a negative one the last; e.g. dx=7 with
      // L=2 turns columns 2 to 8 black.
      const bool vacX = c.dx > 0 ? x < L + c.dx : c.dx < 0 && x >= R + c.dx;
      const bool vacY = c.dy > 0 ? y < T + c.dy : c.dy < 0 && y >= B + c.dy;
      if ((vacX || vacY) && want.valid(x, y)) want.row(y)[x] = kBlack;
    }
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Px(x, y), want.pixel(x, y)) << x << "," << y;
}

// The cases cover reversed corners, the whole layer, no shift, a shift of 20 wider than the 5 px
// rectangle, and a rectangle reaching past every edge.
INSTANTIATE_TEST_SUITE_P(Table, GfxScroll,
                         ::testing::Values(ScrollCase{2, 3, 30, 20, 0, 5}, ScrollCase{2, 3, 30, 20, 0, -5},
                                           ScrollCase{2, 3, 30, 20, 7, 0}, ScrollCase{2, 3, 30, 20, -7, 0},
                                           ScrollCase{2, 3, 30, 20, 3, 4}, ScrollCase{2, 3, 30, 20, -3, -4},
                                           ScrollCase{30, 20, 2, 3, 1, -1}, ScrollCase{0, 0, 39, 29, 0, 1},
                                           ScrollCase{0, 0, 39, 29, 0, 0}, ScrollCase{5, 5, 9, 9, 20, 0},
                                           ScrollCase{-10, -10, 50, 50, 2, 2}));

// The size reply goes out only while the link is online and PastePos is 0; the query shows the
// layer either way.
TEST_F(GfxTest, SizeReportOnlyOnlineWithoutPaste) {
  link->ConnState = LinkState::Online;
  Cmd("? 99");
  EXPECT_EQ(Sent(), "640, 384\r");
  // Drains the transmit queue so the next check sees only new bytes.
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
  // After Resize the reply gives the new layer size, 720 by 336, in the same "W, H" form ending in
  // CR.
  EXPECT_EQ(Sent(), "720, 336\r");
}

// What the interpreter hands the stroke painter, recorded.
struct Stroke {
  std::string kind;
  GfxPen pen;
  std::vector<double> at;
};

// Keeps every call in order; integer coordinates are stored as doubles so all kinds share one
// record.
class RecordingStrokes : public GfxStrokes {
 public:
  void Line(GfxLayer&, const GfxPen& pen, int x1, int y1, int x2, int y2) override {
    got.push_back({"line", pen, {double(x1), double(y1), double(x2), double(y2)}});
  }
  void LineF(GfxLayer&, const GfxPen& pen, double x1, double y1, double x2, double y2) override {
    got.push_back({"linef", pen, {x1, y1, x2, y2}});
  }
  void Dot(GfxLayer&, const GfxPen& pen, int x, int y) override { got.push_back({"dot", pen, {double(x), double(y)}}); }
  void Arc(GfxLayer&, const GfxPen& pen, double left, double top, double w, double h, int start16,
           int span16) override {
    got.push_back({"arc", pen, {left, top, w, h, double(start16), double(span16)}});
  }
  std::vector<Stroke> got;
};

class GfxStrokeCalls : public GfxTest {
 protected:
  void SetUp() override {
    // The recorder is assigned before the base SetUp runs, so the base setup already sees it.
    strokes = &recorder;
    GfxTest::SetUp();
  }
  RecordingStrokes recorder;
};

TEST_F(GfxStrokeCalls, PenAndGeometryReachThePainter) {
  Cmd("INK 0 128 255 1");
  Cmd("LINE 10 20 30 40");
  Cmd("INK 1 2 3 5");
  Cmd("D 30 40");  // no length: a dot of the pen's size
  Cmd("INK 1 2 3 2000000000");
  Cmd("LINE -2000000000 10 2000000000 10");
  Cmd("INK 9 9 9 -3");
  Cmd("ARC 0 0 200 100 90 180");  // 3 o'clock down to 6 o'clock
  Cmd("ARC 10 10 50 50 45 45");   // one angle: the whole ellipse
  // Five commands give five strokes; the INK lines add none.
  ASSERT_EQ(recorder.got.size(), 5u);

  const Stroke& line = recorder.got[0];
  EXPECT_EQ(line.kind, "line");
  EXPECT_EQ(line.pen.colour, Pixel(0, 128, 255));
  EXPECT_EQ(line.pen.width, 0) << "a width of 1 is the one-pixel line";
  EXPECT_EQ(line.at, (std::vector<double>{10, 20, 30, 40}));

  const Stroke& dot = recorder.got[1];
  EXPECT_EQ(dot.kind, "dot");
  EXPECT_EQ(dot.pen.width, 5);
  EXPECT_EQ(dot.at, (std::vector<double>{30, 40}));

  // The far ends are clipped; the pen is capped to twice the layer's
  // width and height.
  const Stroke& far = recorder.got[2];
  EXPECT_EQ(far.kind, "linef");
  // The 2000000000 width is capped at 2 * (640 + 384) + 2 = 2050.
  EXPECT_EQ(far.pen.width, 2 * (640 + 384) + 2);
  ASSERT_EQ(far.at.size(), 4u);
  // The far ends are clipped to somewhere beyond the layer edge but far inside the 2000000000
  // given, and y stays 10.
  EXPECT_LT(far.at[0], -640);
  EXPECT_GT(far.at[0], -1e7);
  EXPECT_GT(far.at[2], 640);
  EXPECT_LT(far.at[2], 1e7);
  EXPECT_EQ(far.at[1], 10);
  EXPECT_EQ(far.at[3], 10);

  // Angles clockwise from 12 o'clock become the painter's counter-clockwise
  // ones from 3 o'clock: 90..180 is 0 down to -90, a quarter turn run
  // backwards from -90.
  const Stroke& arc = recorder.got[3];
  EXPECT_EQ(arc.kind, "arc");
  EXPECT_EQ(arc.pen.width, 0) << "a width below 1 is the one-pixel line";
  ASSERT_EQ(arc.at.size(), 6u);
  EXPECT_EQ(arc.at[0], 0);
  EXPECT_EQ(arc.at[1], 0);
  EXPECT_EQ(arc.at[2], 200);
  EXPECT_EQ(arc.at[3], 100);
  // The start becomes -90*16 = -1440 and the span 90*16 = 1440, in sixteenths of a degree.
  EXPECT_NEAR(arc.at[4], -90 * 16, 1);
  EXPECT_NEAR(arc.at[5], 90 * 16, 1);
  // One angle in ARC draws the whole ellipse, a span of 360*16 = 5760.
  EXPECT_EQ(recorder.got[4].at[5], 360 * 16);
}

// Without a painter LINE and ARC still succeed, show the layer and move the pen to the line's end,
// but no pixel changes.
TEST_F(GfxTest, StrokesWithoutPainterStillCount) {
  EXPECT_EQ(Cmd("LINE 10 10 100 10"), "");
  EXPECT_TRUE(gfx->visible());
  EXPECT_EQ(gfx->penPos(), (GfxPoint{100, 10}));
  EXPECT_EQ(Cmd("ARC 0 0 100 100 0 90"), "");
  EXPECT_EQ(CountColour(kBlack), 640 * 384) << "no painter, no pixels";
}

}  // namespace
