// SPDX-License-Identifier: MIT
#pragma once
// The two widgets that make up the screen: the frame around it and the panel
// that shows the text layer with the graphics layer composed over it.
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <utility>

#include "render/terminal_view.h"
#include "terminal/terminal.h"
#include "input/input_handler.h"

class QMouseEvent;
class QPaintDevice;
class QPainter;
class StraightPaint;

// The 3-pixel frame around the screen, drawn in Palette[0].
class ScreenFrame : public QWidget {
 public:
  using QWidget::QWidget;
  void setPenColour(const QColor& c);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_ = Qt::black;
};

// The cursor block over the screen. Its blink turns it dark rather than
// hiding it: hiding and showing a widget under the mouse pointer makes the
// toolkit ask the display server where the pointer is, a round trip on every
// blink. Dark, it draws nothing and lets the mouse through to the screen, as
// if hidden. Lit, it is its colour (the palette's Window) all over, one
// filled rectangle, which the screen panel paints with the screen beneath
// it: a blink repaints the one cell in one widget. Only where another child
// of the panel (the copy view, the bell panel, the keyboard picture) lies
// under it does the block paint itself, so that it stays on top of them.
// It is not marked opaque: the toolkit may move an opaque widget by a copy
// on the display server that it reads back before the next paint there,
// which would cost a round trip on cursor moves. A blink asks for no
// repaint itself: the window has it repainted at the end of its tick,
// without a posted request that would wake the event loop once more.
class CursorBlock final : public QLabel {
 public:
  using QLabel::QLabel;
  bool lit() const { return lit_; }
  void setLit(bool lit);
  // True once after a blink changed the look.
  bool takeChanged() { return std::exchange(changed_, false); }
  // True once after the block moved or changed its size: the toolkit has
  // posted a repaint of where it was and is.
  bool takeMoved() { return std::exchange(moved_, false); }
  // Shown, with nothing of the panel's but the screen beneath.
  bool alone() const;
  // Lit and alone: the panel paints it.
  bool paintedByPanel() const { return lit_ && alone(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void moveEvent(QMoveEvent* ev) override;
  void resizeEvent(QResizeEvent* ev) override;

 private:
  bool lit_ = true;
  bool changed_ = false;
  bool moved_ = false;
};

// Shows the text layer with the graphics layer over it (black graphics
// pixels are transparent) and takes the mouse for reporting.
class ScreenPanel : public QWidget {
 public:
  ScreenPanel(QWidget* parent, TerminalView& view);

  // The screen as shown: text layer with the graphics layer composed over it,
  // or in the xterm emulation its screen.
  const QImage& composed();
  // Repaint the whole panel when the text layer changed since the last
  // refresh (pending cells are painted into it now) or the graphics did.
  // True when a repaint was asked for.
  bool refresh();
  // A repaint refresh() asked for has not been painted yet: a posted one,
  // which others may join rather than paint on their own.
  bool repaintPending() const { return repaintAsked_; }
  // The window is painting what is due (its posted update request): the
  // repaint asked for is done, also where nothing of the panel showed
  // (under the copy view, which covers it) and it got no paint event.
  void repaintHandled() { repaintAsked_ = false; }
  // Paints the cursor block's cell now, lit or dark, and shows it. With
  // nothing of the panel's but the screen beneath the block and nothing of
  // the window over the cell, the panel paints the cell itself straight
  // into the window's backing store and on to the display (the window's
  // StraightPaint, where it can): the same pixels a repaint gives, without
  // the toolkit's walk over the widgets and their paint events (a blink is
  // most of what an idle terminal does). Otherwise the panel
  // is repainted there (it is opaque, so the toolkit paints it and the
  // block over it alone), or else the block, which is not opaque, from
  // the window down.
  void repaintCursor();

  void setInput(InputHandler* input) { input_ = input; }
  void setCursorBlock(CursorBlock* block) { cursor_ = block; }
  // The window's straight paint, for the cursor blink at rest.
  void setStraightPaint(StraightPaint* straight) { straight_ = straight; }
  // Mouse events from the cursor block arrive here too, with their sender.
  void forwardMouse(QMouseEvent* ev, MouseSender sender) { mouse(ev, sender); }

 protected:
  void paintEvent(QPaintEvent* ev) override;
  void mousePressEvent(QMouseEvent* ev) override { mouse(ev, MouseSender::Screen); }
  void mouseReleaseEvent(QMouseEvent* ev) override { mouse(ev, MouseSender::Screen); }
  void mouseMoveEvent(QMouseEvent* ev) override { mouse(ev, MouseSender::Screen); }
  void wheelEvent(QWheelEvent* ev) override;

 private:
  void mouse(QMouseEvent* ev, MouseSender sender);
  // Paints `r` (panel coordinates) as the panel shows it: the screen, with
  // the lit cursor block where the panel paints it.
  void paintArea(QPainter& p, const QRect& r);
  // Copies `r` as paintArea paints it into `device` at `there`, without a
  // painter, where both hold plain 32-bit pixels at one device pixel a
  // pixel; false otherwise (the painter does it then).
  bool copyArea(QPaintDevice& device, const QRect& there, const QRect& r);
  // Paints `r` straight into the window's backing store and on to the
  // display, where that can be done (ui/straight_paint.h).
  bool paintStraight(const QRect& r);
  // The xterm screen with its changed rows painted.
  const QImage& xtermImage();

  TerminalView& view_;
  Terminal& term_;
  InputHandler* input_ = nullptr;
  CursorBlock* cursor_ = nullptr;
  QImage composed_;
  uint64_t lastVersion_ = ~uint64_t(0);
  uint64_t lastGen_ = ~uint64_t(0);
  bool lastVisible_ = false;
  bool lastXterm_ = false;
  uint64_t lastXtermVersion_ = ~uint64_t(0);
  bool repaintAsked_ = false;
  StraightPaint* straight_ = nullptr;
};
