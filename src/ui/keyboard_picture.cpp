// SPDX-License-Identifier: MIT
#include "ui/keyboard_picture.h"

#include <QPainter>
#include <QPainterPath>

QImage KeyboardNotConnectedPicture() {
  QImage img(150, 150, QImage::Format_ARGB32);
  img.fill(Qt::transparent);  // the black background shows what lies beneath
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  // The keyboard: a light body with three rows of keys and a space bar.
  const QRectF body(18, 52, 114, 48);
  p.setPen(QPen(QColor(200, 200, 200), 2));
  p.setBrush(QColor(90, 90, 96));
  p.drawRoundedRect(body, 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 230, 230));
  for (int row = 0; row < 3; ++row) {
    const int keys = 10 - row;
    const qreal x0 = body.left() + 7 + row * 4;
    for (int k = 0; k < keys; ++k)
      p.drawRoundedRect(QRectF(x0 + k * 10, body.top() + 6 + row * 10, 8, 7), 1.5, 1.5);
  }
  p.drawRoundedRect(QRectF(body.left() + 32, body.top() + 36, 50, 7), 1.5, 1.5);
  // Its cable.
  p.setPen(QPen(QColor(200, 200, 200), 2));
  p.setBrush(Qt::NoBrush);
  QPainterPath cable(QPointF(75, 52));
  cable.cubicTo(75, 38, 95, 40, 95, 24);
  p.drawPath(cable);

  // The red "no" sign over it.
  QPen red(QColor(255, 0, 0), 11);
  red.setCapStyle(Qt::FlatCap);
  p.setPen(red);
  p.drawEllipse(QRectF(12, 12, 126, 126));
  p.drawLine(QPointF(31.5, 31.5), QPointF(118.5, 118.5));
  p.end();
  return img;
}
