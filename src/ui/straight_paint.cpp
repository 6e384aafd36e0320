// SPDX-License-Identifier: MIT
#include "ui/straight_paint.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>

namespace {

// Tried on X11 and on the offscreen platform (the tests); elsewhere the
// toolkit repaints.
bool Tried() {
  static const bool tried = [] {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("xcb") || name == QLatin1String("offscreen");
  }();
  return tried;
}

// No widget of `w`'s window lies over `r` (coordinates of `w`), `w` and
// every widget it lies in show all of it, and none of them has a native
// window of its own.
bool Uncovered(const QWidget* w, const QRect& r) {
  if (!w->rect().contains(r)) return false;
  QRect area = r;
  while (!w->isWindow()) {
    // A native window of its own (or of a widget it lies in) would show
    // over the top-level window's pixels.
    if (w->internalWinId()) return false;
    const QWidget* parent = w->parentWidget();
    if (!parent) return false;
    area.translate(w->pos());
    if (!parent->rect().contains(area)) return false;
    // The widgets after it among its parent's children lie above it.
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
      const auto* s = qobject_cast<const QWidget*>(siblings.at(i));
      if (s && !s->isWindow() && s->isVisible() && s->geometry().intersects(area)) return false;
    }
    w = parent;
  }
  return true;
}

}  // namespace

QPaintDevice* StraightPaint::begin(QWidget* w, const QRect& r, QRect& there) {
  if (!Tried()) return nullptr;
  QWidget* top = w->window();
  QWindow* handle = top->windowHandle();
  QBackingStore* store = top->backingStore();
  // Not while the backing store has yet to follow a new window size (the
  // toolkit repaints the whole window then).
  if (!store || !handle || !handle->isExposed() || !w->isVisible() || !w->updatesEnabled() ||
      w->testAttribute(Qt::WA_WState_InPaintEvent) || store->size() != top->size() || !Uncovered(w, r))
    return nullptr;
  there = QRect(w->mapTo(top, r.topLeft()), r.size());
  store->beginPaint(there);
  QPaintDevice* device = store->paintDevice();
  if (!device) store->endPaint();
  return device;
}

void StraightPaint::end(QWidget* w, const QRect& there) {
  QWidget* top = w->window();
  QBackingStore* store = top->backingStore();
  QPaintDevice* device = store->paintDevice();
  store->endPaint();
  if (device->devType() != QInternal::Image || !put_.put(top, static_cast<const QImage&>(*device), there))
    store->flush(there, top->windowHandle());
}
