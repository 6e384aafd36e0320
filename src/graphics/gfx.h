// SPDX-License-Identifier: MIT
#pragma once
// The graphics layer and its command language.
//
// The board draws by sending command lines framed by DLE (16) and CR (13),
// for example "\x10PLOT 10,20\r". GfxInterpreter is the second filter stage
// of the receive road: it swallows such lines, draws them on its layer,
// and hands a line it cannot understand back out as text. Black pixels of the
// layer are transparent: ComposeLayers (render/compose.h) lays the layer over
// the text image once per painted frame.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/term_state.h"
#include "graphics/gfx_layer.h"

class Link;

// The pen's position, in layer pixels.
struct GfxPoint {
  int32_t x = 0, y = 0;
  bool operator==(const GfxPoint&) const = default;
};

class GfxInterpreter {
 public:
  GfxInterpreter(TermState& st, const Palette& pal, Link& link);
  GfxInterpreter(const GfxInterpreter&) = delete;
  GfxInterpreter& operator=(const GfxInterpreter&) = delete;

  // (Re)create the layer at width x height pixels (80*CellWidth x
  // 24*CellHeight), all black. The pen and the interpreter state stay.
  void setSize(int width, int height);
  int GfxLayerWidth() const { return layer_.width; }
  int GfxLayerHeight() const { return layer_.height; }

  // Who draws lines and arcs (not owned; null draws none of them).
  void setStrokes(GfxStrokes* strokes) { strokes_ = strokes; }

  // One received byte in; the bytes to pass on to EmitChar out (a view into
  // this object's buffer, valid until the next call).
  std::string_view Feed(uint8_t byte);

  // Pen colour (each part clamped to 0..255) and width (taken as given).
  void GfxInk(int32_t r, int32_t g, int32_t b, int32_t width);
  // Paint black the rectangle spanned by two corner pixels, both included.
  void GfxClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Clear the whole layer and hide it (start-up, clear menu, Alt+C, reset).
  void Clear();

  // The layer's pixels (drawn over the text layer). Black is transparent.
  // The buffer moves only in setSize.
  const GfxLayer& layer() const { return layer_; }
  bool visible() const { return visible_; }
  void setVisible(bool v) {
    if (v != visible_) ++generation_;
    visible_ = v;
  }
  // Counts every change of the layer's pixels or visibility, so the window
  // knows when a repaint is due.
  uint64_t generation() const { return generation_; }

  // Pen, for the tests and the window.
  Rgb penColour() const { return penColour_; }
  int32_t penWidth() const { return penWidth_; }
  GfxPoint penPos() const { return {penX_, penY_}; }

  // Interpreter state.
  bool GfxOpen() const { return open_; }
  const std::string& GfxBuf() const { return buf_; }
  bool GfxSkipLf() const { return skipLf_; }

 private:
  bool ProcessLine();
  void FailGfxCommand();
  void Plot(int32_t x, int32_t y);
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1, int32_t a2);
  void Fill(int32_t x, int32_t y);
  void Scroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);
  void SizeReport();

  TermState& st_;
  const Palette& pal_;
  Link& link_;
  GfxLayer layer_;
  GfxStrokes* strokes_ = nullptr;
  bool visible_ = false;
  uint64_t generation_ = 0;

  Rgb penColour_ = makeRgb(255, 0, 0);
  int32_t penWidth_ = 1;
  int32_t penX_ = 0, penY_ = 0;

  bool open_ = false;
  bool skipLf_ = false;
  std::string buf_;
  std::string out_;
};
