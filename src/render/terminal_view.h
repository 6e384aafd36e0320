// SPDX-License-Identifier: MIT
#pragma once
// The pixels of one terminal, over its Terminal: the text layer's and the
// xterm screen's painters in the screen font, and the graphics layer's
// lines and arcs painted with a QPainter over the layer's own pixels. The
// window holds one over its session's terminal; a test of pixels builds one
// over a fresh terminal.
#include <QFont>
#include <QImage>

#include "render/gfx_painter.h"
#include "render/screen_render.h"
#include "render/xterm_render.h"
#include "terminal/terminal.h"

class TerminalView {
 public:
  // Installs the stroke painter in the terminal's graphics layer and has
  // an emulation change repaint the xterm screen whole; both are taken
  // back when the view goes. The terminal outlives its view.
  explicit TerminalView(Terminal& terminal);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // The screen font and cell size: the text and xterm layers are made anew
  // in it, the terminal's layers at the cell size.
  void setFont(const QFont& font, int cellWidth, int cellHeight);

  Terminal& terminal() const { return term_; }
  // The colours the xterm screen is painted in: the palette and the
  // default text and background colours.
  XtermColours xtermColours() const { return {term_.pal, term_.st.DefaultFg, term_.st.DefaultBg}; }
  // The xterm screen painted in its colours (what changed since the last
  // time).
  const QImage& renderXterm() { return xtermView.render(term_.xterm, xtermColours()); }
  // The graphics layer as an image over its pixels (no copy), for the
  // composition; valid until the layer's next resize.
  QImage gfxImage() const { return GfxLayerImage(term_.gfx.layer()); }

 private:
  Terminal& term_;

 public:
  // The text layer's pixels, in the screen font.
  ScreenRenderer screenView;
  // The xterm screen's pixels.
  XtermRenderer xtermView;
  // Lines and arcs of the graphics layer, painted over its pixels.
  GfxPainterStrokes gfxStrokes;
};
