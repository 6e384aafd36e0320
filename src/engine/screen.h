// SPDX-License-Identifier: MIT
#pragma once
// The 80x24 text layer: TextGrid, the five drawing primitives and EmitChar.
//
// The layer behaves as a pixel surface: what is drawn stays until drawn over,
// scrolling carries each cell's look along, a palette change does not recolour
// drawn cells, and a cell written while RxOverload is set keeps its old look.
// To be fast it does not draw glyph by glyph: each cell keeps a record of what
// it shows (glyph, the two resolved colours, style); the primitives update the
// records and mark their rows dirty, and the renderer (ScreenRenderer,
// render/screen_render.h) paints the dirty cells into the layer image once
// per frame. This model has no pixels of its own and needs no Qt.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/cell_key.h"
#include "engine/glyph_table.h"
#include "engine/term_state.h"

class History;

class Screen {
 public:
  Screen(TermState& st, const Palette& pal);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The screen font as the code above the renderer knows it: its family and
  // the cell size measured from it ("#"), by which the mouse maps pixels to
  // cells. The renderer sets them with its font (8 x 16 and no family until
  // then).
  void setFontMetrics(std::string family, int cellWidth, int cellHeight);
  const std::string& fontFamily() const;
  int CellWidth() const;
  int CellHeight() const;

  // The primitives. Coordinates are 1-based and clamped to the screen.
  void DrawCell(int col, int row, uint8_t byte);
  void SetCursor(int col, int row);  // -1 leaves a coordinate unchanged
  void EraseRect(int x1, int y1, int x2, int y2);
  void AreaScroll(int x1, int y1, int x2, int y2, int dir);  // +1 up, -1 down
  void LineScroll(int x1, int x2, int row, int dir);         // -1 delete, +1 insert
  void EmitChar(uint8_t byte);
  // EmitChar for each of `n` bytes that are all 32 or above: the same cells,
  // cursor, flags and logged bytes, with the cell's look worked out once.
  void EmitRun(const uint8_t* bytes, size_t n);
  // EmitChar for a byte received from the line, after the escape and graphics
  // stages: with ImplicitCr a LF, with ImplicitLf a CR, goes to the screen
  // (and the log) as CR LF. Local echo and the transfer status texts keep
  // their own line ends.
  void EmitReceived(uint8_t byte);
  // Emit every byte of a string (local echo, transfer status texts).
  void EmitText(std::string_view text);

  // TextGrid: row 1..24, col 1..80; bytes 32..126, anything else as '?'.
  char gridAt(int col, int row) const;
  std::string gridRow(int row) const;  // 80 bytes

  // For the one renderer of the screen: the cell records of a screen row
  // (1..24, 80 of them), whether the row changed since the last
  // clearDirty(), and every row marked changed (a new font).
  const CellKey* cellRow(int row) const;
  bool rowDirty(int row) const;
  bool hasDirty() const;
  void clearDirty();
  void markAllDirty();

  // Hooks: the log file takes each loggable byte while TermState::Logging
  // is on; a modal message box shows
  // the two invalid-scroll messages (text as stored, "\r" line breaks).
  std::function<void(uint8_t)> logChar;
  std::function<void(const std::string&)> showMessage;
  // Where a row goes when it scrolls off the top of the whole screen.
  History* history = nullptr;

 private:
  struct Impl;
  Impl* d;
  TermState& st_;
  const Palette& pal_;
};

// The "text layer" command and its hotkey: the text layer is erased and the
// screen's history is forgotten with it.
void ClearTextLayer(Screen& screen);
