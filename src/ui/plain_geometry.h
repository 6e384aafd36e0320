// SPDX-License-Identifier: MIT
#pragma once
// The settings' plain rectangles, points and sizes as the toolkit's.
#include <QPoint>
#include <QRect>
#include <QSize>

#include "settings/window_geometry.h"

inline QPoint ToQPoint(const Point& p) { return QPoint(p.x, p.y); }
inline QSize ToQSize(const Size& s) { return QSize(s.width, s.height); }
inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }
inline Rect FromQRect(const QRect& r) { return Rect{r.left(), r.top(), r.width(), r.height()}; }
