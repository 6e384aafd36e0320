// SPDX-License-Identifier: MIT
#include "ui/screen_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include "render/compose.h"
#include "ui/straight_paint.h"
#include "ui/key_event.h"

namespace {

MouseButton buttonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::Other;
  }
}

}  // namespace

void CursorBlock::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  setAttribute(Qt::WA_TransparentForMouseEvents, !lit);
  changed_ = true;
}

bool CursorBlock::alone() const {
  if (!isVisible()) return false;
  const QWidget* panel = parentWidget();
  if (!panel) return false;
  const QRect mine = geometry();
  for (const QObject* o : panel->children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (w && w != this && !w->isWindow() && w->isVisible() && w->geometry().intersects(mine)) return false;
  }
  return true;
}

void CursorBlock::paintEvent(QPaintEvent*) {
  if (!lit_ || paintedByPanel()) return;
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
}

void CursorBlock::moveEvent(QMoveEvent* ev) {
  moved_ = true;
  QLabel::moveEvent(ev);
}

void CursorBlock::resizeEvent(QResizeEvent* ev) {
  moved_ = true;
  QLabel::resizeEvent(ev);
}

void ScreenFrame::setPenColour(const QColor& c) {
  if (c == colour_) return;
  colour_ = c;
  update();
}

void ScreenFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(192, 192, 192));
  QPen pen(colour_, 3);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

ScreenPanel::ScreenPanel(QWidget* parent, TerminalView& view)
    : QWidget(parent), view_(view), term_(view.terminal()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

const QImage& ScreenPanel::xtermImage() {
  // The painter follows the board screen's font, whoever changed it.
  XtermRenderer& view = view_.xtermView;
  const ScreenRenderer& screen = view_.screenView;
  if (view.cellWidth() != screen.CellWidth() || view.cellHeight() != screen.CellHeight() ||
      view.font() != screen.font())
    view.setFont(screen.font(), screen.CellWidth(), screen.CellHeight());
  return view_.renderXterm();
}

const QImage& ScreenPanel::composed() {
  // The xterm emulation shows its own screen, without the graphics layer.
  if (term_.xtermOn()) return xtermImage();
  const QImage& text = view_.screenView.render();
  if (!term_.gfx.visible()) return text;
  ComposeLayers(text, view_.gfxImage(), composed_);
  return composed_;
}

bool ScreenPanel::refresh() {
  if (term_.xtermOn()) {
    xtermImage();
    const uint64_t version = view_.xtermView.imageVersion();
    if (version == lastXtermVersion_ && lastXterm_) return false;
    lastXtermVersion_ = version;
    lastXterm_ = true;
    update();
    repaintAsked_ = isVisible();  // hidden, nothing is posted
    return true;
  }
  if (lastXterm_) {
    // Back from the xterm screen: the board's is due whole.
    lastXterm_ = false;
    lastVersion_ = ~uint64_t(0);
  }
  const uint64_t gen = term_.gfx.generation();
  const bool vis = term_.gfx.visible();
  // Whatever painted the pending cells since the last refresh (a repaint of
  // the strip the cursor block left, a picture of the screen) showed them at
  // most there: the text layer's version tells that the whole panel is due.
  view_.screenView.render();
  const uint64_t version = view_.screenView.imageVersion();
  if (version == lastVersion_ && gen == lastGen_ && vis == lastVisible_) return false;
  lastVersion_ = version;
  lastGen_ = gen;
  lastVisible_ = vis;
  update();
  repaintAsked_ = isVisible();
  return true;
}

void ScreenPanel::paintArea(QPainter& p, const QRect& r) {
  p.drawImage(r, composed(), r);
  if (cursor_ && cursor_->paintedByPanel()) {
    const QRect c = cursor_->geometry() & r;
    if (!c.isEmpty()) p.fillRect(c, cursor_->palette().color(QPalette::Window));
  }
}

void ScreenPanel::paintEvent(QPaintEvent* ev) {
  // The toolkit paints what is due of the panel at once: a posted repaint
  // included.
  repaintAsked_ = false;
  QPainter p(this);
  paintArea(p, ev->rect());
}

bool ScreenPanel::copyArea(QPaintDevice& device, const QRect& there, const QRect& r) {
  if (device.devType() != QInternal::Image) return false;
  auto& out = static_cast<QImage&>(device);
  const QImage& screen = composed();
  // Opaque 32-bit pixels both sides, one pixel a pixel: what the painter
  // would write is the screen's pixels as they are, and the block's colour
  // with full alpha.
  if (screen.format() != QImage::Format_RGB32 ||
      (out.format() != QImage::Format_RGB32 && out.format() != QImage::Format_ARGB32_Premultiplied) ||
      screen.devicePixelRatio() != 1.0 || out.devicePixelRatio() != 1.0 || !screen.rect().contains(r) ||
      !out.rect().contains(there))
    return false;
  const bool lit = cursor_ && cursor_->paintedByPanel();
  const QRect block = lit ? cursor_->geometry() & r : QRect();
  const QColor colour = lit ? cursor_->palette().color(QPalette::Window) : QColor();
  if (lit && colour.alpha() != 255) return false;
  const QRgb pixel = lit ? colour.rgba() : 0;
  const bool opaqueTarget = out.format() == QImage::Format_RGB32;
  const uchar* fromBase = screen.constBits();
  uchar* toBase = out.bits();
  const qsizetype fromStride = screen.bytesPerLine();
  const qsizetype toStride = out.bytesPerLine();
  for (int y = 0; y < r.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(fromBase + (r.y() + y) * fromStride) + r.x();
    auto* to = reinterpret_cast<QRgb*>(toBase + (there.y() + y) * toStride) + there.x();
    // A screen pixel is opaque whatever its top byte holds: the painter
    // copies it as it is onto 32-bit RGB and with full alpha onto ARGB.
    if (opaqueTarget) std::memcpy(to, from, size_t(r.width()) * sizeof(QRgb));
    else
      for (int x = 0; x < r.width(); ++x) to[x] = from[x] | 0xff000000u;
    if (block.isEmpty() || r.y() + y < block.top() || r.y() + y > block.bottom()) continue;
    std::fill(to + (block.left() - r.x()), to + (block.right() + 1 - r.x()), pixel);
  }
  return true;
}

bool ScreenPanel::paintStraight(const QRect& r) {
  if (!straight_) return false;
  return straight_->paint(this, r, [&](QPaintDevice& device, const QRect& there) {
    if (copyArea(device, there, r)) return;
    QPainter p(&device);
    p.translate(there.topLeft() - r.topLeft());
    paintArea(p, r);
  });
}

void ScreenPanel::repaintCursor() {
  if (!cursor_) return;
  if (!cursor_->alone()) {
    cursor_->repaint();
    return;
  }
  const QRect cell = cursor_->geometry();
  if (!paintStraight(cell)) repaint(cell);
}

void ScreenPanel::wheelEvent(QWheelEvent* ev) {
  if (input_ && input_->mouseWheel(ModsFromQt(ev->modifiers()), ev->angleDelta().y())) ev->accept();
}

void ScreenPanel::mouse(QMouseEvent* ev, MouseSender sender) {
  if (!input_) return;
  const QPoint pos = ev->position().toPoint();
  const Mods mods = ModsFromQt(ev->modifiers());
  switch (ev->type()) {
    case QEvent::MouseButtonPress:
      input_->mousePress(sender, buttonOf(ev->button()), mods, pos.x(), pos.y());
      break;
    case QEvent::MouseButtonRelease:
      input_->mouseRelease(sender, buttonOf(ev->button()), mods, pos.x(), pos.y());
      break;
    case QEvent::MouseMove: input_->mouseMove(sender, mods, pos.x(), pos.y()); break;
    default: break;
  }
}
