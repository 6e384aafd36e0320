// SPDX-License-Identifier: MIT
#pragma once
// Sends a small rectangle of a top-level window's backing store straight to
// the window on an X11 display, past the toolkit's flush.
//
// The toolkit's flush on X11 first uploads what was painted into a pixmap on
// the display server and then copies the pixmap to the window: a clip set,
// an image put, a copy and a clip reset, each through its region and
// scaling bookkeeping. For the few pixels a cursor blink or a status field
// changes at rest, that bookkeeping run cold was most of what the wake-up
// cost. This puts the pixels to the window in one request instead. The
// backing store stays the toolkit's own: the caller paints into it between
// beginPaint() and endPaint() as for any paint, so the toolkit knows the
// rectangle has not reached its pixmap yet and uploads it with its next
// flush there (an expose, say) before copying it to the window.
#include <QRect>

#include <cstdint>
#include <vector>

class QImage;
class QWidget;

class WindowPut {
 public:
  WindowPut() = default;
  ~WindowPut();
  WindowPut(const WindowPut&) = delete;
  WindowPut& operator=(const WindowPut&) = delete;

  // Sends `r` (window coordinates) of `image`, `top`'s backing store image,
  // to `top`'s window and flushes the connection. False when it cannot be
  // sent so: not X11, a window whose pixels are not 24-bit true colour held
  // as 32-bit words (the image's 32-bit RGB or opaque premultiplied ARGB)
  // in this machine's byte order, a scaled image, or a rectangle too big
  // for one request; the caller flushes through the toolkit then.
  bool put(QWidget* top, const QImage& image, const QRect& r);

 private:
  // Whether `window`'s pixels can be put as the image holds them; asked of
  // the display server once a window.
  bool layoutFits(uint32_t window);

  void* connection_ = nullptr;  // the display connection the rest is for
  uint32_t window_ = 0;
  bool fits_ = false;
  uint32_t gc_ = 0;
  std::vector<uint32_t> pixels_;
};
