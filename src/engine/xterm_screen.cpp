// SPDX-License-Identifier: MIT
#include "engine/xterm_screen.h"

struct XtermScreen::Impl {
  XtermCell main[kRows][kCols];
  XtermCell alt[kRows][kCols];
  XtermCell* mainRows[kRows];
  XtermCell* altRows[kRows];
  bool mainWrapped[kRows] = {};
  bool altWrapped[kRows] = {};
};

XtermScreen::XtermScreen(XtermInputModes& modes) : modes_(modes), impl_(new Impl) {
  for (int r = 0; r < kRows; ++r) {
    impl_->mainRows[r] = impl_->main[r];
    impl_->altRows[r] = impl_->alt[r];
  }
  rows_ = impl_->mainRows;
  wrapped_ = impl_->mainWrapped;
  dirty_ = (1u << kRows) - 1;
}

XtermScreen::~XtermScreen() { delete impl_; }

void XtermScreen::Feed(const uint8_t*, size_t) {}

void XtermScreen::Reset() { dirty_ = (1u << kRows) - 1; }

XtermCursorShape XtermScreen::cursorShape() const {
  if (cursorStyle_ >= 5) return XtermCursorShape::Bar;
  if (cursorStyle_ >= 3) return XtermCursorShape::Underline;
  return XtermCursorShape::Block;
}

bool XtermScreen::cursorBlinks() const { return cursorStyle_ <= 1 || (cursorStyle_ & 1) != 0; }

std::string XtermScreen::rowText(int r) const { return CellsText(rows_[r], kCols); }

std::string XtermScreen::CellsText(const XtermCell* cells, int count) { return {}; }

uint32_t XtermPaletteRgb(int index) { return 0; }

void AppendUtf8(std::string& out, char32_t c) {}
