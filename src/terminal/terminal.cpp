// SPDX-License-Identifier: MIT
#include "terminal/terminal.h"

void CountBell(TermState& st) {
  int32_t n = st.BellCount.load(std::memory_order_relaxed);
  while (n < 16 && !st.BellCount.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
  }
  st.BellCount.notify_one();  // the bell worker sleeps until a bell is counted
}

Terminal::Terminal() {
  pump.gfxStage = &gfx;
  screen.logChar = [this](uint8_t b) { log.LogChar(b); };
  screen.history = &history;

  // Not while offline: a reply queued then would reach the next connection.
  xterm.reply = [this](std::string_view bytes) {
    if (link.ConnState.load(std::memory_order_acquire) == LinkState::Online) link.QueueTxOrCount(bytes);
  };
  xterm.bell = [this] { CountBell(st); };
  xterm.title = [this](std::string text) { xtermTitle = std::move(text); };
  history.textLayerCleared = [this] {
    if (xtermOn()) clearXtermScreen();
  };
  xterm.scrolledOff = [this](const XtermCell* cells, int count, bool) {
    history.pushText(XtermScreen::CellsText(cells, count));
  };
  // ED 3 ("clear" sends it) forgets what scrolled off.
  xterm.historyCleared = [this] { history.clear(); };
}

void Terminal::setCellSize(int cellWidth, int cellHeight) {
  screen.setFontMetrics(screen.fontFamily(), cellWidth, cellHeight);
  gfx.setSize(kCols * cellWidth, kRows * cellHeight);
}

void Terminal::syncXtermCursor() {
  // Column 81 as the board shows a pending wrap; the window keeps the block
  // on column 80 for it.
  const int32_t col = xterm.cursorCol() + 1 + (xterm.wrapPending() ? 1 : 0);
  const int32_t row = xterm.cursorRow() + 1;
  const bool visible = xterm.cursorVisible();
  if (col != st.CursorCol || row != st.CursorRow || visible != st.CursorVisible) {
    st.CursorCol = col;
    st.CursorRow = row;
    st.CursorVisible = visible;
    st.CursorMoved = true;
  }
}

void Terminal::clearXtermScreen() {
  // CAN ends a sequence the line left open; then home and erase, as the
  // programs do it.
  xterm.Feed("\x18\x1b[H\x1b[2J");
  syncXtermCursor();
}

void Terminal::ClearScreen() {
  screen.EraseRect(1, 1, kCols, kRows);
  gfx.GfxInk(255, 0, 0, 1);
  gfx.Clear();
  screen.SetCursor(1, 1);
}

// What a full reset does in both emulations: the log closed, the rings
// flushed, the paste cancelled, the history forgotten.
void Terminal::resetSession() {
  if (st.Logging) log.StopLog();
  link.FlushRings();
  st.PastePos = 0;
  paste.PasteSize = 0;
  paste.PasteBuffer.clear();
  history.clear();
}

void Terminal::ResetTerminal(int level) {
  if (xtermOn()) {
    if (level == 0) {
      resetSession();
      xterm.Reset();
      xtermTitle.clear();
      log.ResetXtermFilter();
      syncXtermCursor();
    } else {
      clearXtermScreen();
    }
    return;
  }
  if (level == 0) {
    resetSession();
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
  }
  screen.EraseRect(1, 1, kCols, kRows);
  gfx.Clear();
  screen.SetCursor(1, 1);
}

void Terminal::setEmulation(Emulation e) {
  if (e == emulation_) return;
  emulation_ = e;
  // Whatever the other emulation left half read is forgotten, and its
  // screen starts afresh.
  xterm.Reset();
  xtermTitle.clear();
  log.ResetXtermFilter();
  st.ScrollAway = false;
  st.CursorVisible = true;
  if (e == Emulation::Xterm) {
    gfx.setVisible(false);
    pump.xterm = [this](const uint8_t* bytes, size_t n) {
      if (st.Logging) log.LogXterm(bytes, n);
      xterm.Feed(bytes, n);
      st.LastChar = bytes[n - 1];
      syncXtermCursor();
    };
    syncXtermCursor();
  } else {
    pump.xterm = nullptr;
    st.SeqOpen = false;
    st.SeqBuf.clear();
    ClearScreen();
  }
  if (emulationChanged) emulationChanged();
}
