// SPDX-License-Identifier: MIT
#pragma once
// The owner of one terminal: its state record, palette, rings, text and
// graphics layers, the receive road and the log and paste engines. The window
// holds one; a test builds a fresh one.
#include <memory>

#include "engine/emulation.h"
#include "engine/history.h"
#include "terminal/pump.h"
#include "engine/screen.h"
#include "engine/term_state.h"
#include "engine/vt.h"
#include "graphics/gfx.h"
#include "serial/link.h"
#include "transfer/log.h"
#include "transfer/paste.h"

class Terminal {
 public:
  Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The screen font and cell size: both layers are re-created at the size.
  void setFont(const QFont& font, int cellWidth, int cellHeight);

  // Level 0: full reset (log closed, rings flushed, paste cancelled,
  // attributes and modes back to their defaults, history forgotten); any
  // other level only clears both layers and homes the cursor.
  void ResetTerminal(int level);

  // The start-up state of the layers: text erased, graphics pen red and the
  // graphics layer black and hidden, cursor home.
  void ClearScreen();

  // Board (the default) or xterm: which interpreter the received bytes go
  // through and which screen is shown.
  void setEmulation(Emulation e);
  Emulation emulation() const { return emulation_; }
  // The xterm emulation's modes that the keyboard, mouse and paste follow.
  XtermInputModes xtermModes;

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
  Emulation emulation_ = Emulation::Board;
};
