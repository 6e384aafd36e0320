// SPDX-License-Identifier: MIT
// The floor under the terminal's idle cost: the least a program can do on
// each wake-up, for tools/wake_cost.py and tools/idle_measure.py to measure
// beside the terminal.
//
//   idle_floor MODE [INTERVAL_MS]
//
//   bare     a poll() with a time-out in a loop, no toolkit at all: what a
//            wake-up itself costs here (the kernel's timer, the switch in and
//            out);
//   timer    a shown window of the terminal's size and a precise QTimer that
//            does nothing: the toolkit's event loop on top;
//   repaint  the same timer turning one 8x17 cell of the window on and off
//            with repaint(), painted and flushed to the display at once, as
//            the terminal's cursor blink is;
//   update   the same with update(): a posted repaint, one more turn of the
//            event loop;
//   direct   the same cell painted straight into the window's backing store
//            and flushed from there, past the toolkit's repaint of widgets;
//   copy     the same, the cell's pixels copied into the backing store's
//            image without a painter;
//   xcb      no toolkit: a window of its own on the X display, the cell
//            turned on and off with one put-image request, the thread
//            asleep in poll() on the display's socket between: the least
//            any X11 program that shows a blink does (built where libxcb
//            is).
//
// As the terminal does, it paints without the display server's shared
// memory (QT_XCB_NO_MITSHM=1 unless set). The event dispatcher is the
// toolkit's default; QT_NO_GLIB=1 in the environment chooses its own.
#include <poll.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef SKELBO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

class Cell : public QWidget {
 public:
  using QWidget::QWidget;
  bool lit = false;

 protected:
  void paintEvent(QPaintEvent* ev) override {
    QPainter p(this);
    p.fillRect(ev->rect(), lit ? QColor(255, 255, 255) : QColor(0, 0, 0));
  }
};

int usage() {
  std::fprintf(stderr, "usage: idle_floor bare|timer|repaint|update|direct|copy|xcb [INTERVAL_MS]\n");
  return 2;
}

#ifdef SKELBO_HAVE_XCB
// One 8x17 cell of a 654x448 window blinked with xcb_put_image, as the
// terminal's blink at rest reaches an X11 window, with no toolkit at all.
int blinkWithXcb(int interval) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "idle_floor: no X display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen->root_depth != 24) {
    std::fprintf(stderr, "idle_floor: the xcb mode needs a 24-bit screen\n");
    return 1;
  }
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 654, 448, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  xcb_map_window(c, window);
  xcb_flush(c);
  std::vector<uint32_t> lit(8 * 17, 0xffffff), dark(8 * 17, 0);
  bool on = false;
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  for (;;) {
    if (poll(&fd, 1, interval) < 0) continue;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) std::free(ev);
    if (xcb_connection_has_error(c)) return 1;
    if (fd.revents & POLLIN) continue;  // an event, not the time-out
    on = !on;
    const std::vector<uint32_t>& cell = on ? lit : dark;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, 8, 17, 8, 8, 0, 24, uint32_t(cell.size() * 4),
                  reinterpret_cast<const uint8_t*>(cell.data()));
    xcb_flush(c);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* mode = argv[1];
  const int interval = argc > 2 ? std::atoi(argv[2]) : 500;
  if (interval <= 0) return usage();
  if (std::strcmp(mode, "bare") == 0) {
    for (;;) poll(nullptr, 0, interval);
  }
  if (std::strcmp(mode, "xcb") == 0) {
#ifdef SKELBO_HAVE_XCB
    return blinkWithXcb(interval);
#else
    std::fprintf(stderr, "idle_floor: built without libxcb\n");
    return 2;
#endif
  }
  const bool repaint = std::strcmp(mode, "repaint") == 0;
  const bool update = std::strcmp(mode, "update") == 0;
  const bool direct = std::strcmp(mode, "direct") == 0;
  const bool copy = std::strcmp(mode, "copy") == 0;
  if (!repaint && !update && !direct && !copy && std::strcmp(mode, "timer") != 0) return usage();
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  QWidget window;
  window.resize(654, 448);
  auto* cell = new Cell(&window);
  cell->setAttribute(Qt::WA_OpaquePaintEvent);
  cell->setGeometry(8, 8, 8, 17);
  window.show();
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!repaint && !update && !direct && !copy) return;
    cell->lit = !cell->lit;
    if (repaint) {
      cell->repaint();
    } else if (update) {
      cell->update();
    } else {
      QBackingStore* store = window.backingStore();
      const QRect r = cell->geometry();
      store->beginPaint(r);
      if (copy) {
        auto* image = static_cast<QImage*>(store->paintDevice());
        const QRgb c = cell->lit ? 0xffffffff : 0xff000000;
        for (int y = r.top(); y <= r.bottom(); ++y) {
          auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
          for (int x = r.left(); x <= r.right(); ++x) line[x] = c;
        }
      } else {
        QPainter p(store->paintDevice());
        p.fillRect(r, cell->lit ? QColor(255, 255, 255) : QColor(0, 0, 0));
      }
      store->endPaint();
      store->flush(r, window.windowHandle());
    }
  });
  timer.start(interval);
  return app.exec();
}
