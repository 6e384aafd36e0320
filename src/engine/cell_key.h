// SPDX-License-Identifier: MIT
#pragma once
// What a cell of the text layer shows, as one 64-bit key.
#include <cstdint>

#include "engine/term_state.h"

// What a cell shows, packed so that comparing, moving and looking up a cell
// is one 64-bit operation: glyph byte (bits 0-7), style (8-11), text colour
// (12-35) and background colour (36-59), both resolved 0x00BBGGRR values.
using CellKey = uint64_t;
inline constexpr CellKey kNoCell = ~CellKey(0);  // never a real key: bits 60-63 are 0 in those

constexpr CellKey makeKey(uint8_t glyph, int style, Rgb fg, Rgb bg) {
  return CellKey(glyph) | (CellKey(style & 0xF) << 8) | (CellKey(fg & 0xFFFFFF) << 12) |
         (CellKey(bg & 0xFFFFFF) << 36);
}
constexpr uint8_t keyGlyph(CellKey k) { return uint8_t(k & 0xFF); }
constexpr int keyStyle(CellKey k) { return int((k >> 8) & 0xF); }
constexpr Rgb keyFg(CellKey k) { return Rgb((k >> 12) & 0xFFFFFF); }
constexpr Rgb keyBg(CellKey k) { return Rgb((k >> 36) & 0xFFFFFF); }

// An erased cell is a plain fill with the brush colour.
constexpr CellKey blankKey(Rgb brush) { return makeKey(' ', 0, brush, brush); }
