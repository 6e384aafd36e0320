// SPDX-License-Identifier: MIT
#include "render/terminal_view.h"

TerminalView::TerminalView(Terminal& terminal) : term_(terminal), screenView(terminal.screen) {
  term_.gfx.setStrokes(&gfxStrokes);
  term_.emulationChanged = [this] { xtermView.invalidate(); };
}

TerminalView::~TerminalView() {
  // These are undone here, so the terminal keeps no pointer or callback into a view that is gone.
  term_.gfx.setStrokes(nullptr);
  term_.emulationChanged = nullptr;
}

void TerminalView::setFont(const QFont& font, int cellWidth, int cellHeight) {
  screenView.setFont(font, cellWidth, cellHeight);
  xtermView.setFont(font, cellWidth, cellHeight);
  // The terminal's layers follow the new cell size once both painters are remade.
  term_.setCellSize(cellWidth, cellHeight);
}
