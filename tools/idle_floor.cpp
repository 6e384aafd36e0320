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
//            image without a painter.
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
  std::fprintf(stderr, "usage: idle_floor bare|timer|repaint|update [INTERVAL_MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* mode = argv[1];
  const int interval = argc > 2 ? std::atoi(argv[2]) : 500;
  if (interval <= 0) return usage();
  if (std::strcmp(mode, "bare") == 0) {
    for (;;) poll(nullptr, 0, interval);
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
