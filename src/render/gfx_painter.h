// SPDX-License-Identifier: MIT
#pragma once
// The graphics layer seen through QtGui: its strokes drawn with a QPainter,
// and the layer as an image for the composition, both over the layer's own
// pixel buffer (no copy).
#include <QImage>

#include "graphics/gfx_layer.h"

class GfxPainterStrokes : public GfxStrokes {
 public:
  void Line(GfxLayer& layer, const GfxPen& pen, int x1, int y1, int x2, int y2) override;
  void LineF(GfxLayer& layer, const GfxPen& pen, double x1, double y1, double x2, double y2) override;
  void Dot(GfxLayer& layer, const GfxPen& pen, int x, int y) override;
  void Arc(GfxLayer& layer, const GfxPen& pen, double left, double top, double width, double height, int start16,
           int span16) override;
};

// The layer as a read-only Format_RGB32 image over its buffer; valid while
// the layer keeps its size.
QImage GfxLayerImage(const GfxLayer& layer);
