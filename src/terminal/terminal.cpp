// SPDX-License-Identifier: MIT
#include "terminal/terminal.h"

Terminal::Terminal() {
  pump.gfxStage = &gfx;
  screen.logChar = [this](uint8_t b) { log.LogChar(b); };
  screen.history = &history;
}

void Terminal::setFont(const QFont& font, int cellWidth, int cellHeight) {
  screen.setFont(font, cellWidth, cellHeight);
  gfx.setSize(kCols * cellWidth, kRows * cellHeight);
}

void Terminal::ClearScreen() {
  screen.EraseRect(1, 1, kCols, kRows);
  gfx.GfxInk(255, 0, 0, 1);
  gfx.Clear();
  screen.SetCursor(1, 1);
}

void Terminal::ResetTerminal(int level) {
  if (level == 0) {
    if (st.Logging) log.StopLog();
    link.FlushRings();
    st.PastePos = 0;
    paste.PasteSize = 0;
    paste.PasteBuffer.clear();
    st.Dim = false;
    st.Reverse = false;
    st.FontStyle = 0;
    st.CurrentFg = st.DefaultFg;
    st.CurrentBg = st.DefaultBg;
    gfx.GfxInk(255, 0, 0, 1);
    st.MouseMode = {};
    st.CursorVisible = true;
    st.InsertMode = false;
    st.ScrollTop = 1;
    st.ScrollBottom = kRows;
    history.clear();
  }
  screen.EraseRect(1, 1, kCols, kRows);
  gfx.Clear();
  screen.SetCursor(1, 1);
}

void Terminal::setEmulation(Emulation e) { emulation_ = e; }
