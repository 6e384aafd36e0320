// SPDX-License-Identifier: MIT
#include "ui/window_put.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#if defined(SKELBO_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace {

// The toolkit's connection to the X11 display; none on other platforms
// (whose native interface may answer too, without a display behind it).
xcb_connection_t* DisplayConnection() {
  static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  auto* native = x11 && qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return native ? native->connection() : nullptr;
}

}  // namespace

WindowPut::~WindowPut() {
  // The window goes before the application and its connection.
  if (gc_ && DisplayConnection() == connection_) xcb_free_gc(static_cast<xcb_connection_t*>(connection_), gc_);
}

bool WindowPut::layoutFits(uint32_t window) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_get_window_attributes_reply_t* attrs =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (!attrs) return false;
  const xcb_visualid_t visual = attrs->visual;
  std::free(attrs);
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  // 24 bits of colour in 32-bit words, red in the high byte: the backing
  // store's 32-bit image as it is (the display ignores the top byte, which
  // is full alpha in an opaque window's premultiplied image).
  bool wordPixels = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == 24) wordPixels = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  if (!wordPixels) return false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return d.data->depth == 24 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                 v.data->red_mask == 0xff0000u && v.data->green_mask == 0xff00u && v.data->blue_mask == 0xffu;
  return false;
}

bool WindowPut::put(QWidget* top, const QImage& image, const QRect& r) {
  xcb_connection_t* c = DisplayConnection();
  const bool wordPixels =
      image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
  if (!c || r.isEmpty() || !wordPixels || image.devicePixelRatio() != 1.0 || !image.rect().contains(r) ||
      !top->rect().contains(r))
    return false;
  const size_t words = size_t(r.width()) * size_t(r.height());
  // One request holds at most the server's maximum length, header included.
  if (words + 6 > xcb_get_setup(c)->maximum_request_length) return false;
  const auto window = xcb_window_t(top->internalWinId());
  if (!window) return false;
  if (c != connection_ || window != window_) {
    if (gc_ && c == connection_) xcb_free_gc(c, gc_);
    connection_ = c;
    window_ = window;
    gc_ = 0;
    fits_ = layoutFits(window);
    if (fits_) {
      gc_ = xcb_generate_id(c);
      xcb_create_gc(c, gc_, window, 0, nullptr);
    }
  }
  if (!fits_) return false;
  pixels_.resize(words);
  for (int y = 0; y < r.height(); ++y)
    std::memcpy(pixels_.data() + size_t(y) * size_t(r.width()),
                reinterpret_cast<const uint32_t*>(image.constScanLine(r.y() + y)) + r.x(),
                size_t(r.width()) * sizeof(uint32_t));
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, uint16_t(r.width()), uint16_t(r.height()),
                int16_t(r.x()), int16_t(r.y()), 0, 24, uint32_t(words * sizeof(uint32_t)),
                reinterpret_cast<const uint8_t*>(pixels_.data()));
  xcb_flush(c);
  return true;
}

#else

WindowPut::~WindowPut() = default;
bool WindowPut::layoutFits(uint32_t) { return false; }
bool WindowPut::put(QWidget*, const QImage&, const QRect&) { return false; }

#endif
