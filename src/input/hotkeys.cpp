// SPDX-License-Identifier: MIT
// The Alt and Ctrl hotkeys, evaluated on key-up after the function keys.
#include <algorithm>
#include <iterator>
#include <string>

#include "engine/history.h"
#include "engine/screen.h"
#include "engine/status.h"
#include "input/control_string.h"
#include "input/format_duration.h"
#include "input/input_handler.h"
#include "serial/errors.h"

namespace {
// Modem-line functions of the port.
constexpr int kSetRts = 3, kClrRts = 4, kSetDtr = 5, kClrDtr = 6;

const char* const kControlStringCaption = "Control String Input";
const char* const kControlStringPrompt =
    "Enter control codes in Decimal as  /d,  /dd,  or  /ddd.  //  translates to  /\r ";

const std::string kMargin = "      ";

// The keys of the two tables below, for the key-down that must not type.
constexpr int kAltHotkeyKeys[] = {'1', '2', '3', '4', vk::Up, '6', '7', '8', 'A', 'B', 'C', 'D', 'L',
                                  'M', 'P', 'R', 'U', 'Z', vk::OemComma, vk::OemPeriod};
constexpr int kCtrlHotkeyKeys[] = {vk::Space, '1', '2', '8'};

bool inTable(int key, const int* begin, const int* end) { return std::find(begin, end, key) != end; }
}  // namespace

bool IsHotkeyChord(int key, Mods mods) {
  const Mods held = mods & (ModShift | ModAlt | ModCtrl);
  if (held == ModAlt) return inTable(key, std::begin(kAltHotkeyKeys), std::end(kAltHotkeyKeys));
  if (held == ModCtrl) return inTable(key, std::begin(kCtrlHotkeyKeys), std::end(kCtrlHotkeyKeys));
  return false;
}

bool RunsHotkey(int key, Mods mods) {
  const Mods held = mods & (ModShift | ModAlt | ModCtrl);
  if (key == 'S' && (held == ModAlt || held == (ModAlt | ModShift))) return true;
  return IsHotkeyChord(key, mods);
}

void InputHandler::AltHotkey(int key, std::string& s) {
  const bool online = link_.ConnState.load(std::memory_order_acquire) == LinkState::Online;
  switch (key) {
    case '1': if (online) host_.EscapeCommFunction(kSetDtr); break;  // raise DTR
    case '2': if (online) host_.EscapeCommFunction(kClrDtr); break;  // drop DTR
    case '3': if (online) host_.EscapeCommFunction(kSetRts); break;  // raise RTS
    case '4': if (online) host_.EscapeCommFunction(kClrRts); break;  // drop RTS
    case vk::Up:
    case '6':  // scroll the screen away, one row per tick
      if (!st_.HoldScreen) st_.ScrollAway = true;
      break;
    case '7': ControlStringInput(s); break;
    case '8': st_.HoldScreen = !st_.HoldScreen; break;  // hold output, like Scroll Lock
    case 'A': link_.DiscardRx(); break;                 // drop received bytes not yet shown
    case 'B': st_.BreakTimer = 0; break;                // the pump sends a break
    case 'C': host_.ClearGraphicsLayer(); break;
    case 'D': ClearTextLayer(screen_); break;
    case 'L':  // logging on and off
      if (st_.Logging)
        host_.StopLog();
      else if (host_.HasLogFileName())
        host_.ResumeLog();
      break;
    case 'M': host_.PopupMenuAtPointer(); break;
    case 'P': host_.StartPasteFromClipboard(); break;  // in any connection state
    case 'R': host_.ResetTerminal(0); break;           // full reset
    case 'S': host_.SaveScreenPicture(); break;
    case 'U': st_.CursorVisible = !st_.CursorVisible; break;
    case 'Z':  // cancel a running paste
      if (st_.PastePos != 0) host_.CancelPaste();
      break;
    case vk::OemComma: BellVolumeStep(-5); break;
    case vk::OemPeriod: BellVolumeStep(+5); break;
    default: break;
  }
}

void InputHandler::CtrlHotkey(int key) {
  switch (key) {
    case vk::Space:  // connection toggle; reconnects without a dialog when it can
      if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online)
        host_.ClosePort();
      else
        host_.Connect();
      break;
    case '1': {
      const bool on = host_.ToggleDoubleBuffering();
      host_.ShowMessage(on ? "\r      Double Buffering is ON      \r" : "\r      Double Buffering is OFF      \r");
      break;
    }
    case '2':
      st_.LampTest = !st_.LampTest;
      host_.ShowMessage(st_.LampTest ? "\r      lamp test is ON      \r" : "\r      lamp test is OFF      \r");
      break;
    case '8': ShowStatistics(); break;
    default: break;
  }
}

void InputHandler::ControlStringInput(std::string& s) {
  host_.SetModalOpen(true);
  std::optional<std::string> text = host_.InputBox(kControlStringCaption, kControlStringPrompt);
  std::optional<std::string> bytes;
  if (text) {
    bytes = DecodeControlString(*text);
    if (!bytes) link_.RaiseError(kErrControlString);
  }
  host_.SetModalOpen(false);
  if (bytes) s += *bytes;
}

void InputHandler::BellVolumeStep(int delta) {
  int v = st_.BellVolume + delta;
  if (v < 0) v = 0;
  if (v > 100) v = 100;
  st_.BellVolume = uint8_t(v);
  host_.ShowBellVolume(BellPanelText(v));
  st_.BellCount.store(1);  // one bell as a sample
  st_.BellCount.notify_one();
}

void InputHandler::ShowStatistics() {
  std::string t = "\r" + kMargin + screen_.fontFamily() + kMargin + "\r\r";
  t += kMargin + "(" + std::to_string(screen_.CellWidth()) + " x " + std::to_string(screen_.CellHeight()) + ")" +
       kMargin + "\r";
  if (link_.ConnState.load(std::memory_order_acquire) != LinkState::Offline) {
    const uint64_t now = host_.Now();
    auto since = [now](uint64_t stamp) { return FormatDuration(int64_t(now - stamp)); };
    t += "\r" + kMargin + "connected for " + since(host_.OpenTime()) + kMargin + "\r";
    t += kMargin + "last RxD was " + since(link_.LastRxTime.load(std::memory_order_acquire)) + " ago" + kMargin + "\r";
    t += kMargin + "last TxD was " + since(link_.LastTxTime.load(std::memory_order_acquire)) + " ago" + kMargin + "\r";
    int64_t p = int64_t(host_.PasteLastTime() - host_.PasteStartTime());
    if (p < 0) p = 0;
    t += "\r" + kMargin + "last paste took " + std::to_string(p / 1000) + "." + std::to_string(p % 1000 / 100) +
         " seconds" + kMargin + "\r";
  }
  // Keys, mouse reports and replies the board waited for, refused by a full
  // transmit queue.
  if (const int32_t dropped = link_.TxDropped.load(std::memory_order_relaxed); dropped > 0)
    t += "\r" + kMargin + "dropped (Tx queue full): " + std::to_string(dropped) + kMargin + "\r";
  host_.ShowMessage(t);
}
