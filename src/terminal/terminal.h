// SPDX-License-Identifier: MIT
#pragma once
// The owner of one terminal: its state record, palette, rings, text and
// graphics layers, the receive road and the log and paste engines. The window
// holds one; a test builds a fresh one. Its pixels are painted above it
// (render/terminal_view.h).
#include <functional>
#include <memory>

#include "engine/emulation.h"
#include "engine/history.h"
#include "terminal/pump.h"
#include "engine/screen.h"
#include "engine/term_state.h"
#include "engine/vt.h"
#include "engine/xterm_screen.h"
#include "graphics/gfx.h"
#include "serial/link.h"
#include "transfer/log.h"
#include "transfer/paste.h"

class Terminal {
 public:
  Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The cell size of the screen font: the screen's cell measure and the
  // graphics layer (80 x 24 cells) follow it. The painters of the pixels
  // take the font itself (TerminalView::setFont).
  void setCellSize(int cellWidth, int cellHeight);

  // Level 0: full reset (log closed, rings flushed, paste cancelled,
  // attributes and modes back to their defaults, history forgotten); any
  // other level only clears both layers and homes the cursor.
  void ResetTerminal(int level);

  // The start-up state of the layers: text erased, graphics pen red and the
  // graphics layer black and hidden, cursor home.
  void ClearScreen();

  // Board (the default) or xterm: which interpreter the received bytes go
  // through and which screen is shown. A change resets the screen of the
  // emulation chosen (the history stays).
  void setEmulation(Emulation e);
  Emulation emulation() const { return emulation_; }
  // The same as a reference that follows every change (for the input).
  const Emulation& emulationState() const { return emulation_; }
  bool xtermOn() const { return emulation_ == Emulation::Xterm; }
  // The xterm emulation's modes that the keyboard, mouse and paste follow.
  XtermInputModes xtermModes;
  // The xterm emulation's screen. Its replies are sent only while online;
  // its bell counts as the board's; the rows leaving the top of its main
  // screen go to the history.
  XtermScreen xterm{xtermModes};
  // Runs after each change of the emulation (the painter of the xterm
  // screen paints it whole next time).
  std::function<void()> emulationChanged;
  // The title the programs set (OSC 0, 1, 2); empty for none.
  std::string xtermTitle;

  TermState st;
  Palette pal = DefaultPalette;
  Link link;
  History history;
  Screen screen{st, pal};
  VtInterpreter vt{st, screen, link};
  GfxInterpreter gfx{st, pal, link};
  ReceivePump pump{st, link, vt, screen};
  LogFile log{st, link};
  PasteEngine paste{st, link};

 private:
  // What a full reset does in both emulations: log, rings, paste, history.
  void resetSession();
  // The xterm screen's cursor, as the window and the status strip show it.
  void syncXtermCursor();
  // Erase the xterm screen and home its cursor.
  void clearXtermScreen();

  Emulation emulation_ = Emulation::Board;
};

// Counts one pending bell (at most 16) and wakes the bell worker.
void CountBell(TermState& st);
