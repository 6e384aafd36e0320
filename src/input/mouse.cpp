// SPDX-License-Identifier: MIT
// Mouse reporting: left-button press and release in the encoding the board
// asked for, and the wheel as cursor keys.
#include <algorithm>
#include <string>

#include "input/input_handler.h"
#include "input/xterm_keys.h"

int ModBits(Mods mods) {
  return ((mods & ModShift) ? 4 : 0) + ((mods & ModAlt) ? 8 : 0) + ((mods & ModCtrl) ? 16 : 0);
}

std::string MouseReport(MouseModes mode, bool release, int modBits, int col, int row) {
  using std::to_string;
  const std::string cr = to_string(col) + ";" + to_string(row);
  auto chr = [](int n) { return std::string(1, char(n)); };
  if (mode.tracking == MouseTracking::Off) return {};
  // X10 tracking reports the press only, without modifiers.
  const bool x10 = mode.tracking == MouseTracking::X10;
  if (x10 && release) return {};
  const int button = x10 ? 0 : modBits + (release ? 3 : 0);
  switch (mode.encoding) {
    case MouseEncoding::Bytes: return "\x1b[M" + chr(32 + button) + chr(32 + col) + chr(32 + row);
    case MouseEncoding::Sgr: return "\x1b[<" + to_string(x10 ? 0 : modBits) + ";" + cr + (release ? "m" : "M");
    case MouseEncoding::Urxvt: return "\x1b[" + to_string(32 + button) + ";" + cr + "M";
  }
  return {};
}

std::string_view WheelText(Mods mods, int delta) {
  if (delta == 0) return {};
  if (mods & ModShift) return delta > 0 ? "\x1b[D" : "\x1b[C";
  return delta > 0 ? "\x1b[A" : "\x1b[B";
}

bool InputHandler::MouseCell(MouseSender sender, int x, int y, const char* what, std::string_view senderName) {
  switch (sender) {
    case MouseSender::CursorBlock:
      // The label sits on the cursor cell; a pending wrap (81) shows on 80.
      MouseCol = std::min(st_.CursorCol, int32_t(kCols));
      MouseRow = st_.CursorRow;
      return true;
    case MouseSender::Screen: {
      const int cw = screen_.CellWidth(), ch = screen_.CellHeight();
      if (cw <= 0 || ch <= 0) return false;  // no font yet
      // Floor division: a release dragged a few pixels past the left or top
      // edge lies outside the screen (column or row 0) and is not reported.
      auto cell = [](int p, int size) { return (p >= 0 ? p / size : -((-p + size - 1) / size)) + 1; };
      MouseCol = cell(x, cw);
      MouseRow = cell(y, ch);
      return true;
    }
    case MouseSender::Other: break;
  }
  host_.ShowMessage(std::string("\r      WARNING: unexpected mouse ") + what + " event from " + std::string(senderName) +
                    "      \r");
  return false;
}

bool InputHandler::MouseReportsWanted(MouseButton button) const {
  return link_.ConnState.load(std::memory_order_acquire) == LinkState::Online && st_.MouseMode.any() && button == MouseButton::Left &&
         st_.PastePos == 0;
}

bool InputHandler::SendingAllowed() const {
  return st_.PastePos == 0 && link_.ConnState.load(std::memory_order_acquire) == LinkState::Online && !st_.XmRecvFlag &&
         !st_.XmSendFlag;
}

void InputHandler::mouseMove(MouseSender sender, Mods mods, int x, int y, std::string_view senderName) {
  if (!MouseCell(sender, x, y, "move", senderName)) return;
  if (xterm()) XtermMouseMove(mods);
}

void InputHandler::MouseButtonEvent(bool release, MouseSender sender, MouseButton button, Mods mods, int x, int y,
                                    std::string_view senderName) {
  if (xterm()) {
    XtermMouseButton(release, sender, button, mods, x, y, senderName);
    return;
  }
  if (host_.CopyViewVisible()) return;  // the copy view has the mouse
  if (!MouseReportsWanted(button)) return;
  if (!MouseCell(sender, x, y, release ? "up" : "down", senderName)) return;
  if (MouseCol < 1 || MouseCol > kCols || MouseRow < 1 || MouseRow > kRows) return;  // panel margin
  const std::string report = MouseReport(st_.MouseMode, release, ModBits(mods), MouseCol, MouseRow);
  if (!report.empty() && SendingAllowed()) link_.QueueTxOrCount(report);
}

void InputHandler::mousePress(MouseSender sender, MouseButton button, Mods mods, int x, int y,
                              std::string_view senderName) {
  MouseButtonEvent(false, sender, button, mods, x, y, senderName);
}

void InputHandler::mouseRelease(MouseSender sender, MouseButton button, Mods mods, int x, int y,
                                std::string_view senderName) {
  MouseButtonEvent(true, sender, button, mods, x, y, senderName);
}

bool InputHandler::mouseWheel(Mods mods, int delta) {
  if (host_.CopyViewVisible()) return false;  // let the memo scroll
  if (xterm()) return XtermWheel(mods, delta);
  const std::string_view t = WheelText(mods, delta);
  if (!t.empty() && SendingAllowed()) link_.QueueTxOrCount(t);
  return true;
}

// --- the xterm emulation's mouse ----------------------------------------------
//
// Modes 9 (presses only, no modifiers), 1000 (presses and releases), 1002
// (also motion while a button is held) and 1003 (all motion), written in the
// default bytes, SGR (1006) or decimal (1015). The left and middle buttons are
// reported; the right button stays the popup menu's. The wheel is buttons 4
// and 5 (codes 64, 65) while the program tracks the mouse, else the cursor
// keys as in the board's emulation. A position past the screen's edge (a drag
// out of the panel) is reported at the edge, so a release is never lost.

namespace {
int Clamp(int v, int hi) { return std::clamp(v, 1, hi); }
}  // namespace

bool InputHandler::XtermMouseWanted() const {
  return xtermModes_->mouse != XtermMouseTracking::Off && SendingAllowed();
}

void InputHandler::XtermMouseButton(bool release, MouseSender sender, MouseButton button, Mods mods, int x, int y,
                                    std::string_view senderName) {
  if (host_.CopyViewVisible()) return;
  if (button != MouseButton::Left && button != MouseButton::Middle) return;
  const int id = button == MouseButton::Left ? 0 : 1;
  // The buttons held are followed whether or not anything is reported, so
  // that motion after a mode change names the right one.
  if (release)
    xtermButtons_ &= ~(1u << id);
  else
    xtermButtons_ |= 1u << id;
  const XtermInputModes& m = *xtermModes_;
  if (!XtermMouseWanted()) return;
  if (!MouseCell(sender, x, y, release ? "up" : "down", senderName)) return;
  xtermMouseCol_ = Clamp(MouseCol, kCols);
  xtermMouseRow_ = Clamp(MouseRow, kRows);
  const bool x10 = m.mouse == XtermMouseTracking::X10;
  if (x10 && release) return;
  const int code = id | (x10 ? 0 : ModBits(mods));
  const std::string r = XtermMouseBytes(m.mouseEncoding, code, release, xtermMouseCol_, xtermMouseRow_);
  if (!r.empty()) link_.QueueTxOrCount(r);
}

void InputHandler::XtermMouseMove(Mods mods) {
  const int col = Clamp(MouseCol, kCols), row = Clamp(MouseRow, kRows);
  if (col == xtermMouseCol_ && row == xtermMouseRow_) return;  // one report per cell
  xtermMouseCol_ = col;
  xtermMouseRow_ = row;
  if (host_.CopyViewVisible() || !XtermMouseWanted()) return;
  const XtermInputModes& m = *xtermModes_;
  const bool held = xtermButtons_ != 0;
  if (!(m.mouse == XtermMouseTracking::AnyEvent || (m.mouse == XtermMouseTracking::ButtonEvent && held))) return;
  const int button = (xtermButtons_ & 1u) ? 0 : (xtermButtons_ & 2u) ? 1 : kXtermButtonRelease;
  const std::string r = XtermMouseBytes(m.mouseEncoding, (kXtermMotion + button) | ModBits(mods), false, col, row);
  if (!r.empty()) link_.QueueTxOrCount(r);
}

bool InputHandler::XtermWheel(Mods mods, int delta) {
  if (delta == 0) return true;
  const XtermInputModes& m = *xtermModes_;
  std::string r;
  if (m.mouse == XtermMouseTracking::Off) {
    XtermKey key = delta > 0 ? XtermKey::Up : XtermKey::Down;
    if (mods & ModShift) key = delta > 0 ? XtermKey::Left : XtermKey::Right;
    r = XtermKeyBytes(key, ModNone, m);
  } else {
    const bool x10 = m.mouse == XtermMouseTracking::X10;
    const int code = (delta > 0 ? kXtermWheelUp : kXtermWheelDown) | (x10 ? 0 : ModBits(mods));
    r = XtermMouseBytes(m.mouseEncoding, code, false, Clamp(MouseCol, kCols), Clamp(MouseRow, kRows));
  }
  if (!r.empty() && SendingAllowed()) link_.QueueTxOrCount(r);
  return true;
}
