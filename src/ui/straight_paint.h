// SPDX-License-Identifier: MIT
#pragma once
// Painting a few pixels of a resting window straight into the window's
// backing store and on to the display, past the toolkit's repaint.
//
// A cursor blink or a status field's new text is most of what an idle
// terminal does. Through the toolkit, each is a walk over the widgets from
// the window down, paint events and a flush; this paints the one rectangle
// into the backing store, as the toolkit's repaint would, and sends it to the
// display (on X11 in one request, ui/window_put.h). It is done only where
// the result is the same: the window on screen, its backing store of the
// window's size, the widget shown and not being painted, and no other
// widget of the window over the rectangle.
#include <QRect>

#include "ui/window_put.h"

class QPaintDevice;
class QWidget;

class StraightPaint {
 public:
  // Paints `r` (coordinates of `w`) with `paint(device, there)`, which paints
  // into the backing store's `device`, where `r` lies at `there`, as `w` would
  // paint `r`, and shows it. False, with nothing painted, when it cannot be
  // done so: the caller repaints through the toolkit then.
  template <class Paint>
  bool paint(QWidget* w, const QRect& r, Paint&& paint) {
    QRect there;
    QPaintDevice* device = begin(w, r, there);
    if (!device) return false;
    paint(*device, there);
    end(w, there);
    return true;
  }

 private:
  QPaintDevice* begin(QWidget* w, const QRect& r, QRect& there);
  void end(QWidget* w, const QRect& there);

  WindowPut put_;
};
