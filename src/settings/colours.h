// SPDX-License-Identifier: MIT
#pragma once
// The "font colour" and "dimmable text" choices and the black/white swap.
//
// While SwapBlackWhite is set, Palette[0] and Palette[15] hold 0xFFFFFF minus
// the colours the user chose for them. Everything that replaces or edits the
// palette goes through these helpers so that rule always holds; the frame
// around the screen always takes Palette[0].
#include "engine/term_state.h"

// Entries 0 and 15 := 0xFFFFFF - themselves (their own inverse).
void InvertBlackWhite(Palette& pal);

// The built-in palette as it must stand in memory for the given swap state.
Palette DefaultPaletteFor(bool swapBlackWhite);

// The colour of the frame around the screen.
inline Rgb FrameColour(const Palette& pal) { return pal[0]; }

// The checked "font colour" item, 1..8 ("Red".."WHITE", 8 "swap B/W").
inline int ColourChoice(const TermState& st, bool swapBlackWhite) {
  return swapBlackWhite ? 8 : st.DefaultFg;
}

// "font colour" item n (1..8). Undoes a swap in force, sets DefaultFg and
// CurrentFg to min(n, 7) and, for n = 8, swaps black and white. Choosing
// "swap B/W" again un-inverts and inverts: no net change. Returns false and
// changes nothing for any other n. The screen is not redrawn; the caller
// re-colours the frame with FrameColour().
bool SelectFontColour(int n, TermState& st, Palette& pal, bool& swapBlackWhite);

// "dimmable text" item d: 0 "enabled", 1 "bright #1", 2 "bright #2".
// Returns false and changes nothing for any other d.
bool SelectDimMode(int d, TermState& st);
