// SPDX-License-Identifier: MIT
#pragma once
// The two widgets that make up the screen: the frame around it and the panel
// that shows the text layer with the graphics layer composed over it.
#include <QImage>
#include <QWidget>

#include <utility>

#include "terminal/terminal.h"
#include "input/input_handler.h"

class QMouseEvent;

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

// Shows the text layer with the graphics layer over it (black graphics
// pixels are transparent) and takes the mouse for reporting.
class ScreenPanel : public QWidget {
 public:
  ScreenPanel(QWidget* parent, Terminal& term);

  // The screen as shown: text layer with the graphics layer composed over it,
  // or in the xterm emulation its screen.
  const QImage& composed();
  // Repaint the whole panel when the text layer changed since the last
  // refresh (pending cells are painted into it now) or the graphics did.
  // True when a repaint was asked for.
  bool refresh();
  // True once after refresh() asked for a repaint (a posted one, which
  // others may join rather than paint on their own).
  bool takeRepaintAsked() { return std::exchange(repaintAsked_, false); }

  void setInput(InputHandler* input) { input_ = input; }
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
  // The xterm screen with its changed rows painted.
  const QImage& xtermImage();

  Terminal& term_;
  InputHandler* input_ = nullptr;
  QImage composed_;
  uint64_t lastVersion_ = ~uint64_t(0);
  uint64_t lastGen_ = ~uint64_t(0);
  bool lastVisible_ = false;
  bool lastXterm_ = false;
  uint64_t lastXtermVersion_ = ~uint64_t(0);
  bool repaintAsked_ = false;
};
