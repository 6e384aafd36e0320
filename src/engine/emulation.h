// SPDX-License-Identifier: MIT
#pragma once
// Which terminal the screen emulates, and what the xterm emulation's modes
// ask of the keyboard, the mouse and a paste.
//
// "board" is the board's own terminal: its subset of sequences, failed
// sequences shown as text, the graphics language, code page 437 glyphs.
// "xterm" is a VT100/VT220 terminal with the xterm extensions that Linux
// programs use with TERM=xterm-256color.
#include <cstdint>
#include <optional>
#include <string_view>

enum class Emulation : uint8_t { Board, Xterm };

inline constexpr const char* EmulationName(Emulation e) {
  return e == Emulation::Xterm ? "xterm" : "board";
}

inline std::optional<Emulation> ParseEmulation(std::string_view text) {
  if (text == "board") return Emulation::Board;
  if (text == "xterm") return Emulation::Xterm;
  return std::nullopt;
}

// Mouse reports the program asked for (modes 9, 1000, 1002, 1003) and how
// they are written (the default X10 bytes, 1006 SGR, 1015 decimal).
enum class XtermMouseTracking : uint8_t { Off, X10, Normal, ButtonEvent, AnyEvent };
enum class XtermMouseEncoding : uint8_t { Default, Sgr, Urxvt };

// Set by the xterm emulation as sequences arrive; read by the key, mouse and
// paste encoders. All on the user-interface thread.
struct XtermInputModes {
  bool appCursorKeys = false;   // DECCKM (mode 1)
  bool appKeypad = false;       // DECKPAM / DECKPNM
  bool bracketedPaste = false;  // mode 2004
  XtermMouseTracking mouse = XtermMouseTracking::Off;
  XtermMouseEncoding mouseEncoding = XtermMouseEncoding::Default;
};
