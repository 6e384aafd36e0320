// SPDX-License-Identifier: MIT
#pragma once
// The graphics layer's pixels and the hook that draws its strokes.
//
// The layer is a plain buffer of 32-bit pixels, 0xFFRRGGBB, rows one after
// another without padding: the layout of a QImage in Format_RGB32, so that
// the layer above can wrap the same memory as an image without a copy.
// Rectangles, points, the fill and the scroll write the pixels here; lines
// and arcs (round pens, any width) go through GfxStrokes, which the owner of
// the layer fills in with a painter. Without one they draw nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

struct GfxLayer {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width * height, row by row

  bool isNull() const { return width <= 0 || height <= 0; }
  int bytesPerLine() const { return width * int(sizeof(uint32_t)); }
  bool valid(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint32_t* row(int y) { return pixels.data() + size_t(y) * size_t(width); }
  const uint32_t* row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
  uint32_t pixel(int x, int y) const { return row(y)[x]; }
};

// A stroke's pen: its colour as a layer pixel and its width, where 0 is the
// one-pixel line. Caps and joins are round.
struct GfxPen {
  uint32_t colour = 0xFF000000u;
  int width = 0;
};

class GfxStrokes {
 public:
  virtual ~GfxStrokes() = default;
  // A line between two pixel centres given in whole pixels.
  virtual void Line(GfxLayer& layer, const GfxPen& pen, int x1, int y1, int x2, int y2) = 0;
  // A line whose far ends were clipped (not whole pixels any more).
  virtual void LineF(GfxLayer& layer, const GfxPen& pen, double x1, double y1, double x2, double y2) = 0;
  // A line of no length: a dot of the pen's size.
  virtual void Dot(GfxLayer& layer, const GfxPen& pen, int x, int y) = 0;
  // An arc of the ellipse in the rectangle; angles in 1/16 degree,
  // counter-clockwise from 3 o'clock with y up.
  virtual void Arc(GfxLayer& layer, const GfxPen& pen, double left, double top, double width, double height,
                   int start16, int span16) = 0;
};
