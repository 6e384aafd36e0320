// SPDX-License-Identifier: MIT
// The graphics layer's lines and arcs as the terminal paints them (a
// QPainter over the layer's pixels), what the language builds on them (fill,
// clear, scroll of drawn shapes), and the composition over the text layer.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <utility>

#include "gfx_test_fixture.h"
#include "render/compose.h"
#include "serial/clock.h"
#include "render/gfx_painter.h"

namespace {

class GfxStrokeTest : public GfxTest {
 protected:
  void SetUp() override {
    strokes = &painter;
    GfxTest::SetUp();
  }
  GfxPainterStrokes painter;
};

TEST_F(GfxStrokeTest, LineAndPenPosition) {
  Cmd("LINE 10 10 100 10");
  for (int x : {10, 55, 99}) EXPECT_EQ(Px(x, 10), kRed) << x;
  EXPECT_EQ(Px(55, 11), kBlack);
  EXPECT_EQ(gfx->penPos(), (GfxPoint{100, 10}));
  // DRAWTO continues from the end of the line; MOVETO only moves.
  Cmd("DRAWTO 100 50");
  EXPECT_EQ(Px(100, 30), kRed);
  Cmd("MOVETO 200 200");
  EXPECT_EQ(Px(200, 200), kBlack);
  Cmd("D 200 220");
  EXPECT_EQ(Px(200, 210), kRed);
  EXPECT_EQ(gfx->penPos(), (GfxPoint{200, 220}));
  // PLOT and the rejected line leave the position alone.
  Cmd("PLOT 5 5");
  Cmd("LINE 1 2 3");
  EXPECT_EQ(gfx->penPos(), (GfxPoint{200, 220}));
}

TEST_F(GfxStrokeTest, WidePenAndBlackInkErases) {
  Cmd("INK 0 255 0 5");
  Cmd("LINE 10 50 100 50");
  EXPECT_EQ(Px(50, 52), Pixel(0, 255, 0));
  EXPECT_EQ(Px(50, 56), kBlack);
  // A line of no length leaves a dot of the pen's size.
  Cmd("LINE 300 300 300 300");
  EXPECT_EQ(Px(300, 300), Pixel(0, 255, 0));
  EXPECT_EQ(Px(301, 301), Pixel(0, 255, 0));
  EXPECT_EQ(Px(305, 300), kBlack);
  Cmd("INK 0 0 0 1");
  Cmd("LINE 0 50 200 50");
  EXPECT_EQ(Px(50, 50), kBlack);
  EXPECT_EQ(Px(50, 52), Pixel(0, 255, 0));
}

TEST_F(GfxStrokeTest, ClearRectIncludesBothCorners) {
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
  EXPECT_EQ(Px(3, 3), Pixel(255, 255, 255));
}

TEST_F(GfxStrokeTest, FillIsABorderFill) {
  // A red box with a green pixel inside: the fill stops at red only, so it
  // paints over the green pixel and leaves the outside alone.
  Cmd("LINE 10 10 50 10");
  Cmd("LINE 50 10 50 40");
  Cmd("LINE 50 40 10 40");
  Cmd("LINE 10 40 10 10");
  Put(30, 30, Pixel(0, 255, 0));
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
  EXPECT_EQ(CountColour(Pixel(0, 0, 255)), 640 * 384);
}

TEST_F(GfxStrokeTest, FillWindingRegion) {
  // A comb whose teeth the fill must enter from below and above.
  Resize(40, 20);
  for (int x = 2; x < 38; x += 4) Cmd("LINE " + std::to_string(x) + " 0 " + std::to_string(x) + " 15");
  for (int x = 4; x < 38; x += 4) Cmd("LINE " + std::to_string(x) + " 5 " + std::to_string(x) + " 19");
  const int border = CountColour(kRed);
  Cmd("FILL 0 0");
  EXPECT_EQ(CountColour(kRed), 40 * 20) << "every non-border pixel is reachable, border " << border;
}

TEST_F(GfxStrokeTest, ScrollTopAreaUp) {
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

TEST_F(GfxStrokeTest, ArcAnglesRunClockwiseFromUp) {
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
  EXPECT_EQ(gfx->penPos(), (GfxPoint{0, 0})) << "ARC leaves the pen where it was";
}

TEST_F(GfxStrokeTest, ExtremeValuesStayQuickAndClipped) {
  const uint64_t start = TickMs();
  Cmd("INK 255 0 0 2000000000");
  Cmd("LINE -2000000000 10 2000000000 10");
  EXPECT_EQ(Px(320, 200), kRed);
  EXPECT_EQ(Cmd("ARC -2000000000 -2000000000 2000000000 2000000000 0 360"), "");
  Cmd("INK 0 255 0 1");
  Cmd("LINE -2000000000 5 2000000000 5");
  EXPECT_EQ(Px(320, 5), Pixel(0, 255, 0));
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

TEST(ComposeLayers, BlackGraphicsShowsTextBeneath) {
  QImage text(8, 4, QImage::Format_RGB32);
  text.fill(Pixel(10, 20, 30));
  text.setPixel(1, 1, Pixel(200, 200, 200));
  QImage g(8, 4, QImage::Format_RGB32);
  g.fill(kBlack);
  g.setPixel(1, 1, Pixel(0, 0, 1));   // nearly black still covers
  g.setPixel(2, 2, Pixel(255, 0, 0));
  QImage out;
  ComposeLayers(text, g, out);
  ASSERT_EQ(out.size(), text.size());
  EXPECT_EQ(out.pixel(1, 1), Pixel(0, 0, 1));
  EXPECT_EQ(out.pixel(2, 2), Pixel(255, 0, 0));
  EXPECT_EQ(out.pixel(0, 0), Pixel(10, 20, 30));
  EXPECT_EQ(out.pixel(7, 3), Pixel(10, 20, 30));

  // A smaller graphics image covers only its own area; a text image of
  // another format is converted.
  QImage small(2, 2, QImage::Format_RGB32);
  small.fill(Pixel(0, 255, 0));
  QImage text16 = text.convertToFormat(QImage::Format_RGB16);
  ComposeLayers(text16, small, out);
  EXPECT_EQ(out.pixel(1, 1), Pixel(0, 255, 0));
  EXPECT_EQ(out.pixel(2, 2), text16.pixel(2, 2));
}

TEST(GfxLayerImage, WrapsTheLayerWithoutCopy) {
  GfxLayer layer;
  layer.width = 3;
  layer.height = 2;
  layer.pixels.assign(6, kBlack);
  layer.row(1)[2] = Pixel(1, 2, 3);
  const QImage image = GfxLayerImage(layer);
  ASSERT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar*>(layer.pixels.data()));
  EXPECT_EQ(image.pixel(2, 1), Pixel(1, 2, 3));
  EXPECT_TRUE(GfxLayerImage(GfxLayer{}).isNull());
}

}  // namespace
