// SPDX-License-Identifier: MIT
#include "settings/colours.h"

// Subtracting from 0xFFFFFF is its own inverse, so a second call restores both entries exactly.
void InvertBlackWhite(Palette& pal) {
  pal[0] = 0xFFFFFFu - pal[0];
  pal[15] = 0xFFFFFFu - pal[15];
}

Palette DefaultPaletteFor(bool swapBlackWhite) {
  Palette pal = DefaultPalette;
  if (swapBlackWhite) InvertBlackWhite(pal);
  return pal;
}

bool SelectFontColour(int n, TermState& st, Palette& pal, bool& swapBlackWhite) {
  if (n < 1 || n > 8) return false;
  // Undone first so that items 1..7 leave the user's own black and white; for n = 8 with a swap
  // already on, the two inversions cancel.
  if (swapBlackWhite) {
    InvertBlackWhite(pal);
    swapBlackWhite = false;
  }
  st.DefaultFg = n < 7 ? n : 7;
  st.CurrentFg = st.DefaultFg;
  if (n == 8) {
    InvertBlackWhite(pal);
    swapBlackWhite = true;
  }
  return true;
}

bool SelectDimMode(int d, TermState& st) {
  if (d < 0 || d > 2) return false;
  st.DimMode = Dimming(d);
  return true;
}
