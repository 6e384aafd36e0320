// SPDX-License-Identifier: MIT
#pragma once
// The terminal-wide state record and the colour palette. One TermState lives
// in the Terminal that owns it; every part of the engine reads and writes it
// on the user-interface thread, except the fields marked atomic, which a
// worker thread also touches.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

inline constexpr int kCols = 80;
inline constexpr int kRows = 24;

// Colours are 0x00BBGGRR: red in the low byte.
using Rgb = uint32_t;
inline constexpr int rgbRed(Rgb c) { return int(c & 0xFF); }
inline constexpr int rgbGreen(Rgb c) { return int((c >> 8) & 0xFF); }
inline constexpr int rgbBlue(Rgb c) { return int((c >> 16) & 0xFF); }
inline constexpr Rgb makeRgb(int r, int g, int b) { return Rgb(r) | (Rgb(g) << 8) | (Rgb(b) << 16); }

// Entries 0..7: the dimmed bank, 8..15: the normal bank of the eight ANSI colours.
using Palette = std::array<Rgb, 16>;
inline constexpr Palette DefaultPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};
inline constexpr std::array<const char*, 16> PaletteNames = {
    "BLACK", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE",
    "Gray",  "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE",
};

// Font style bits as stored in FontStyle.
enum FontStyleBits : uint8_t { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4, StyleStrikeOut = 8 };

struct SavedCursorRec {
  int32_t col = -1, row = -1, fg = -1, bg = -1;
  uint8_t style = 0;
  bool dim = false, reverse = false;
};

// The "dimmable text" choice: dim text from the dimmed bank ("enabled"),
// text always bright ("bright #1"), coloured backgrounds bright too
// ("bright #2"). The numbers are those of the configuration file.
enum class Dimming : int32_t { Enabled = 0, Bright1 = 1, Bright2 = 2 };

// The board's mouse modes: which presses are reported (?9 X10: presses
// only, ?1000 normal: presses and releases) and how they are written
// (classic bytes, ?1006 SGR, ?1015 urxvt). Setting one replaces the other of
// its kind; resetting one ends it only while it is the one set.
enum class MouseTracking : uint8_t { Off, X10, Normal };
enum class MouseEncoding : uint8_t { Bytes, Sgr, Urxvt };
struct MouseModes {
  MouseTracking tracking = MouseTracking::Off;
  MouseEncoding encoding = MouseEncoding::Bytes;
  bool any() const { return tracking != MouseTracking::Off || encoding != MouseEncoding::Bytes; }
  bool operator==(const MouseModes&) const = default;
};

// TermState::LastKey after a key that sent CR LF (the status line shows "\n").
inline constexpr uint8_t kLastKeyCrLf = 255;

struct TermState {
  // Cursor; CursorCol 81 is the pending-wrap column after a glyph in column 80.
  int32_t CursorCol = 1;
  int32_t CursorRow = 1;
  bool CursorMoved = false;
  int32_t ScrollTop = 1, ScrollBottom = 24;

  // Colours and attributes.
  int32_t CurrentFg = 7, CurrentBg = 0;
  int32_t DefaultFg = 7, DefaultBg = 0;
  uint8_t FontStyle = 0;
  bool Dim = false;
  bool Reverse = false;
  Dimming DimMode = Dimming::Enabled;

  // Modes.
  bool CursorVisible = true;
  bool InsertMode = false;
  MouseModes MouseMode;

  // Escape sequence being collected.
  bool SeqOpen = false;
  std::string SeqBuf;

  SavedCursorRec SavedCursor;
  uint8_t LastChar = 0;
  uint8_t LastKey = 0;  // the last key's byte, or kLastKeyCrLf
  std::atomic<int32_t> BellCount{0};  // also drained by the bell worker
  uint8_t BellVolume = 50;
  bool RxOverload = false;
  bool LampTest = false;

  // Receive-pump controls.
  bool TickToggle = false;
  int32_t BlinkPhase = 0, LastBlinkPhase = 0;
  bool HoldScreen = false;
  bool ScrollAway = false;
  int32_t XmWindowTimer = 0;
  std::string XmWindow;
  bool XmRecvFlag = false, XmSendFlag = false, XmAnyFlag = false;

  // Owned by the paste engine and the log file; ConnState lives in Link,
  // since the serial worker reads it.
  int32_t PastePos = 0;
  bool Logging = false;
  int64_t BreakTimer = -1;

  // Time stamps of the user-interface thread.
  uint64_t IdleStamp = 0;
  uint64_t LastKeyTime = 0;

  // Line ends, the user's options (a reset keeps them): a received LF shown
  // as CR LF, a received CR shown as CR LF, and what Enter sends.
  bool ImplicitCr = false;
  bool ImplicitLf = false;
  int32_t EnterSends = 0;  // EnterSendsChoice
};

enum EnterSendsChoice : int32_t { kEnterSendsCr = 0, kEnterSendsLf = 1, kEnterSendsCrLf = 2 };
