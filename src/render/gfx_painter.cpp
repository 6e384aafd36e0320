// SPDX-License-Identifier: MIT
#include "render/gfx_painter.h"

#include <QPainter>
#include <QPen>

namespace {

// The layer's own memory as a writable image.
QImage Wrap(GfxLayer& layer) {
  // The image borrows the layer's buffer without copying, so painting through it writes the layer
  // itself. It is only good while that buffer keeps its size.
  return QImage(reinterpret_cast<uchar*>(layer.pixels.data()), layer.width, layer.height, layer.bytesPerLine(),
                QImage::Format_RGB32);
}

// Round caps and joins, with the width in pixels. A width of 0 is Qt's cosmetic one-pixel pen.
QPen MakePen(const GfxPen& p) {
  QPen pen(QColor::fromRgb(p.colour));
  pen.setWidth(p.width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace

void GfxPainterStrokes::Line(GfxLayer& layer, const GfxPen& pen, int x1, int y1, int x2, int y2) {
  // Each stroke wraps the buffer and opens its own painter. The painter ends when the function
  // returns, before the wrapping image goes.
  QImage image = Wrap(layer);
  QPainter painter(&image);
  painter.setPen(MakePen(pen));
  painter.drawLine(x1, y1, x2, y2);
}

void GfxPainterStrokes::LineF(GfxLayer& layer, const GfxPen& pen, double x1, double y1, double x2, double y2) {
  QImage image = Wrap(layer);
  QPainter painter(&image);
  painter.setPen(MakePen(pen));
  painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void GfxPainterStrokes::Dot(GfxLayer& layer, const GfxPen& pen, int x, int y) {
  QImage image = Wrap(layer);
  QPainter painter(&image);
  painter.setPen(MakePen(pen));
  painter.drawPoint(x, y);
}

// start16 and span16 are in sixteenths of a degree, as drawArc takes them. For example, 90*16
// starts at twelve o'clock.
void GfxPainterStrokes::Arc(GfxLayer& layer, const GfxPen& pen, double left, double top, double width,
                            double height, int start16, int span16) {
  QImage image = Wrap(layer);
  QPainter painter(&image);
  painter.setPen(MakePen(pen));
  painter.drawArc(QRectF(left, top, width, height), start16, span16);
}

QImage GfxLayerImage(const GfxLayer& layer) {
  // A null layer gives a null image, not one over an empty buffer.
  if (layer.isNull()) return QImage();
  return QImage(reinterpret_cast<const uchar*>(layer.pixels.data()), layer.width, layer.height, layer.bytesPerLine(),
                QImage::Format_RGB32);
}
