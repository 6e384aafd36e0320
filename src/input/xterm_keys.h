// SPDX-License-Identifier: MIT
#pragma once
// What the xterm emulation sends for keys, typed characters and the mouse,
// in xterm's own encoding (its default keyboard: modifyCursorKeys and
// modifyFunctionKeys at 2, modifyOtherKeys off, Alt sending ESC first).
//
// Cursor keys, Home and End go as CSI or, in application cursor mode
// (DECCKM), SS3; with modifiers as CSI 1;m X. The editing keys and F5..F12
// go as CSI n ~ or CSI n;m ~; F1..F4 as SS3 P..S or CSI 1;m P..S. The
// modifier parameter m is 1 + Shift 1 + Alt 2 + Ctrl 4.
#include <cstdint>
#include <string>

#include "engine/emulation.h"
#include "input/keys.h"

enum class XtermKey : uint8_t {
  None,
  Enter,
  Tab,
  Backspace,
  Escape,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Begin,  // keypad 5 without Num Lock
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Kp0,
  Kp1,
  Kp2,
  Kp3,
  Kp4,
  Kp5,
  Kp6,
  Kp7,
  Kp8,
  Kp9,
  KpMultiply,
  KpPlus,
  KpMinus,
  KpPeriod,
  KpDivide,
  KpEnter,
};

// The key for a key code (keys.h); `keypad` tells a number-pad key. Keys
// that type characters (letters, digits of the main keyboard, punctuation,
// Space) are None: their text is sent instead.
XtermKey XtermKeyFor(int code, bool keypad);

// The bytes of a key with its modifiers in the modes the program set.
// Empty for None.
std::string XtermKeyBytes(XtermKey key, Mods mods, const XtermInputModes& modes);

// A typed character: its UTF-8 bytes; with Ctrl, letters and @ [ \ ] ^ _ ?
// become their control characters; Alt puts ESC in front.
std::string XtermCharBytes(char32_t c, Mods mods);


// Button codes of a mouse report before the modifier bits: 0 left, 1 middle,
// 2 right, 3 "released / none", 64 wheel up, 65 wheel down; motion adds 32.
inline constexpr int kXtermButtonRelease = 3;
inline constexpr int kXtermWheelUp = 64;
inline constexpr int kXtermWheelDown = 65;
inline constexpr int kXtermMotion = 32;

// One mouse report in an encoding: `code` as above plus the modifier bits
// (Shift 4, Alt 8, Ctrl 16), `button` the button released for a release
// (the SGR encoding names it; the others say 3). Columns and rows 1-based.
// The default encoding cannot carry a position past 223; it is not sent.
std::string XtermMouseBytes(XtermMouseEncoding enc, int code, bool release, int col, int row);
