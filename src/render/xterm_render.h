// SPDX-License-Identifier: MIT
#pragma once
// Paints the xterm emulation's screen into an image of 80x24 cells in the
// screen font. Only the rows the screen marked changed are looked at, and in
// them only the cells whose look changed are painted, from a cache of
// painted cells keyed by character, marks and look.
//
// Colours: the default colours and the 16 ANSI colours come from the user's
// palette (0..7 from the dimmed bank, 8..15 from the normal bank; the
// default text is the chosen text colour's dimmed entry, so that bold text,
// drawn in the bright entry as xterm does, stands out); 16..255 are xterm's
// cube and greys; direct colours are shown exactly. Faint text is drawn
// halfway between its colour and the background, blinking text as bold.
#include <QFont>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>

#include "engine/term_state.h"

class XtermScreen;
struct XtermCell;
class XtermColor;

// The colours of the xterm screen: the user's palette and the default text
// and background entries (TermState's DefaultFg and DefaultBg, 0..7).
struct XtermColours {
  Palette pal = DefaultPalette;
  int defaultFg = 7;
  int defaultBg = 0;
  bool operator==(const XtermColours&) const = default;
};

// A colour as 0x00RRGGBB; `bold` brightens the ANSI colours 0..7. The
// default colour is the text (`foreground`) or the background one.
uint32_t XtermRgb(const XtermColor& c, const XtermColours& colours, bool foreground, bool bold = false);

// The text and background colour a cell is painted in (0x00RRGGBB), with
// inverse, invisible, faint and the screen's reverse video worked in.
struct XtermInk {
  uint32_t fg = 0, bg = 0;
};
XtermInk XtermCellInk(const XtermCell& cell, const XtermColours& colours, bool reverseVideo);

class XtermRenderer {
 public:
  XtermRenderer();
  ~XtermRenderer();
  XtermRenderer(const XtermRenderer&) = delete;
  XtermRenderer& operator=(const XtermRenderer&) = delete;

  // The screen font and cell size: the image is made anew at 80x24 cells
  // and everything is painted on the next render.
  void setFont(const QFont& font, int cellWidth, int cellHeight);
  const QFont& font() const;
  int cellWidth() const;
  int cellHeight() const;

  // Paints the rows of `screen` marked changed (every row after a new font,
  // new colours or another screen) and clears the marks. Returns the image.
  const QImage& render(XtermScreen& screen, const XtermColours& colours);
  const QImage& image() const;
  // Counts the renders that changed the image.
  uint64_t imageVersion() const;
  // Paint everything on the next render.
  void invalidate();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
