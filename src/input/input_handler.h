// SPDX-License-Identifier: MIT
#pragma once
// The user's keys, hotkeys and mouse turned into bytes for the device (or
// into local echo while offline) and into actions on the terminal.
//
// The window feeds plain events, made from its toolkit's in one place
// (ui/key_event.*): a key stroke (see keys.h) with its code, modifiers and
// typed text in UTF-16; a mouse event with its sender, button,
// modifiers and pixel position. Everything that needs a widget or another
// module goes through InputHost.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/emulation.h"
#include "engine/screen.h"
#include "engine/term_state.h"
#include "input/input_host.h"
#include "input/keys.h"
#include "serial/link.h"

// Where a mouse event comes from: the panel holding the layers, the cursor
// label lying over the cursor cell, or something unexpected.
enum class MouseSender { Screen, CursorBlock, Other };
enum class MouseButton { Left, Right, Middle, Other };

class InputHandler {
 public:
  InputHandler(TermState& st, Link& link, Screen& screen, InputHost& host);
  // Follows the terminal's emulation: in xterm mode keys, the mouse and
  // composed text take xterm's encodings and the modes the program set.
  InputHandler(TermState& st, Link& link, Screen& screen, InputHost& host, const Emulation& emulation,
               const XtermInputModes& xtermModes);

  // --- entry points for the window ------------------------------------------
  // A key press as the window delivers it: runs FormKeyDown and, unless that
  // swallowed the key, FormKeyPress for each character of its text
  // (characters above 255 are not sent). Returns true when the key was
  // swallowed. In xterm mode the key goes out at once in xterm's encoding
  // (XtermKeyDown).
  bool keyPressEvent(const KeyStroke& key);
  // Text the input method composed (a dead key and a letter, ^ and Space),
  // in UTF-16, typed as characters; one with no single-byte form is sent as
  // "?" (in xterm mode the text goes as UTF-8).
  void composedText(std::u16string_view text);
  // A key release as the window delivers it; auto-repeat releases are
  // ignored. The key-up runs with the modifiers held when the key went down.
  void keyReleaseEvent(const KeyStroke& key);

  // The board's key road with key codes: key-down returns true when the key
  // is swallowed (no character may follow for this stroke).
  bool keyDown(int vkCode, Mods mods);
  void keyPress(uint8_t ch);
  void keyUp(int vkCode, Mods mods, bool autoRepeat = false);

  // Mouse: x and y are pixels relative to the sender. `senderName` names an
  // unexpected sender in the warning.
  void mouseMove(MouseSender sender, Mods mods, int x, int y, std::string_view senderName = {});
  void mousePress(MouseSender sender, MouseButton button, Mods mods, int x, int y,
                  std::string_view senderName = {});
  void mouseRelease(MouseSender sender, MouseButton button, Mods mods, int x, int y,
                    std::string_view senderName = {});
  // Returns whether the event was handled (it is not while the copy view is
  // up, so the memo scrolls). `delta` > 0 is away from the user.
  bool mouseWheel(Mods mods, int delta);

  // --- the handlers ----------------------------------------------------------
  // `key` may be set to 0, which swallows the key stroke.
  void FormKeyDown(int& key, Mods mods);
  void FormKeyPress(uint8_t ch);
  void FormKeyUp(int key, Mods mods);
  // Echo offline, queue online; `nulSubst` shows a leading NUL as "<00>".
  void DeliverKeyText(std::string_view s, bool nulSubst);

  // The cell of the last mouse event, 1-based.
  int32_t MouseCol = 0;
  int32_t MouseRow = 0;

 private:
  // Runs the hotkey for `key`, appending any text it produces to `s`.
  void AltHotkey(int key, std::string& s);
  void CtrlHotkey(int key);
  void ControlStringInput(std::string& s);
  void BellVolumeStep(int delta);
  void ShowStatistics();

  bool xterm() const;
  // The xterm key road: the bytes of one key press, hotkey chords excepted
  // (they run on key-up in both emulations).
  void XtermKeyDown(int code, Mods mods, bool keypad, std::u16string_view text);
  // Queue online; nothing is shown offline (the xterm screen has no local echo).
  void XtermSend(std::string_view s);
  void XtermMouseButton(bool release, MouseSender sender, MouseButton button, Mods mods, int x, int y,
                        std::string_view senderName);
  void XtermMouseMove(Mods mods);
  bool XtermWheel(Mods mods, int delta);
  bool XtermMouseWanted() const;

  // Sets MouseCol/MouseRow; false for an unexpected sender.
  bool MouseCell(MouseSender sender, int x, int y, const char* what, std::string_view senderName);
  // The conditions a mouse report needs before and after the cell.
  bool MouseReportsWanted(MouseButton button) const;
  bool SendingAllowed() const;
  void MouseButtonEvent(bool release, MouseSender sender, MouseButton button, Mods mods, int x, int y,
                        std::string_view senderName);

  TermState& st_;
  Link& link_;
  Screen& screen_;
  InputHost& host_;
  // The emulation the terminal runs and the xterm modes the program set;
  // both null for a handler that only knows the board's emulation.
  const Emulation* emulation_ = nullptr;
  const XtermInputModes* xtermModes_ = nullptr;
  // xterm mode: the buttons held (bit 0 left, bit 1 middle) and the cell the
  // pointer was last seen in, for motion reports.
  unsigned xtermButtons_ = 0;
  int xtermMouseCol_ = 0, xtermMouseRow_ = 0;
  // The modifiers held when each key code last went down; -1 once it is up.
  std::array<int8_t, 256> modsAtDown_ = [] {
    std::array<int8_t, 256> a{};
    a.fill(-1);
    return a;
  }();
};

// Whether the key-up of this chord runs a hotkey: Alt alone or Ctrl alone
// with a key of the hotkey tables.
bool IsHotkeyChord(int key, Mods mods);
// The same, also counting Alt+S and Alt+Shift+S (the screen picture), which
// type nothing in the board's emulation anyway: what the xterm emulation
// must not send.
bool RunsHotkey(int key, Mods mods);
// The modifier sum of a mouse report: Shift 4, Alt 8, Ctrl 16.
int ModBits(Mods mods);
// The press or release report for a mouse mode; empty when the mode has none.
std::string MouseReport(MouseModes mode, bool release, int modBits, int col, int row);
// The wheel's cursor-key sequence; empty for a zero delta.
std::string_view WheelText(Mods mods, int delta);
