// SPDX-License-Identifier: MIT
#pragma once
// The status strip as plain logic: the window caption and application title,
// the eight fields above the screen (texts, colours, visibility), the
// bell-volume panel's countdown and the picture that shows while keystrokes
// are not reaching the terminal. The window calls Refresh once per tick and
// copies to its widgets what the returned StatusChanges marks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/term_state.h"
#include "serial/link.h"
#include "serial/port.h"  // ModemLinesText


// A label's own colour; None lets the strip's background show through.
enum class LabelColour : uint8_t { None, Lime, Yellow, Aqua, Grey, Red };

// The colour as 0x00BBGGRR (None gives 0; check for None first).
Rgb LabelColourRgb(LabelColour c);

struct StatusLabel {
  std::string text;
  LabelColour colour = LabelColour::None;
  bool visible = true;
};

// What the refresh needs from modules it does not own.
struct StatusInputs {
  // The open connection (empty / 0 while offline).
  std::string LinkPort;
  int32_t LinkBaud = 0;
  // Offline and waiting for the device to come back (automatic reconnect):
  // the port and speed waited for.
  bool Waiting = false;
  std::string WaitingPort;
  int32_t WaitingBaud = 0;
  // The modem lines, read by the caller only while online; ModemLinesOk
  // false when reading them failed.
  bool ModemLinesOk = false;
  bool Dtr = false, Rts = false, Cts = false, Dsr = false;
  // The paste engine's buffer length (its position is TermState::PastePos).
  int32_t PasteSize = 0;
  // The escape interpreter's stamp of the last sequence.
  uint64_t LastSeqTime = 0;
  // The window: application active, a dialog of ours open, the widths of
  // the text layer and of the focus picture.
  bool AppActive = true;
  bool ModalOpen = false;
  int TextLayerWidth = 0;
  int KeyboardPictureWidth = 150;
  // The xterm emulation is on, and the title its programs set ("" for none).
  bool Xterm = false;
  std::string Title;
};

// The status strip's fields, left to right: cursor and last key, time since
// the last receive and send, receive ring fill, online, logging, paste
// counter, modem lines.
enum StatusField : int {
  CursorField,
  RxAgeField,
  TxAgeField,
  RxFillField,
  OnlineField,
  LoggingField,
  PasteField,
  ModemField,
  kStatusFields
};

struct StatusView {
  std::string Caption;   // window caption
  std::array<StatusLabel, kStatusFields> fields;  // indexed by StatusField
  // Bell-volume panel: BellPanelMs is the milliseconds it stays up.
  bool BellPanelVisible = false;
  int32_t BellPanelMs = 0;
  std::string BellText;
  // The keyboard-not-connected picture.
  bool KeyboardPictureVisible = false;
  int KeyboardPictureLeft = 0;
};

// What one refresh changed; the window updates only these.
struct StatusChanges {
  bool Caption = false;
  std::array<bool, kStatusFields> Text{}, Colour{}, Visible{};
  bool BellPanel = false;  // shown, or hidden and to be moved to (0, 0)
  bool KeyboardPicture = false;  // visibility or left edge
  bool any() const;
};

// The caption names the platform the program was built for and its version
// (the project's version, as --version prints it).
#if defined(_WIN32)
#define SKELBO_PLATFORM "win32"
#elif defined(__linux__)
#define SKELBO_PLATFORM "linux"
#elif defined(__APPLE__)
#define SKELBO_PLATFORM "macos"
#else
#define SKELBO_PLATFORM "unix"
#endif
#ifndef SKELBO_VERSION
#error "SKELBO_VERSION comes from the build (the project's version)"
#endif
inline constexpr const char* kAppTitle = "Skelbo Terminal (" SKELBO_PLATFORM ")";
inline constexpr const char* kBuildText = "(version " SKELBO_VERSION ")";

// Formatting helpers, as the labels show them.
// "07.3s" below a minute, "12:05" below an hour, " >1h " beyond.
std::string FormatElapsed(int64_t ms);
// "41 row=05 col=81 key=0D"; a last key of FF (Enter sent as CR LF) shows
// as a backslash and "n".
std::string CursorInfoText(uint8_t lastChar, int32_t row, int32_t col, uint8_t lastKey);
// Receive ring fill in whole percent, at most 99.
int32_t RxPercent(int32_t head, int32_t tail);
// "07%".
std::string PercentText(int32_t pct);
LabelColour PercentColour(int32_t pct);
// "[000010]" while a paste runs, else "000000".
std::string PasteText(int32_t pastePos, int32_t pasteSize);
// "BELL volume:\r" and a 20-character bar, one "|" per 5 percent, the rest "-".
std::string BellPanelText(int volume);

class StatusLine {
 public:
  StatusLine(TermState& st, Link& link);

  // The status refresh of one tick; `now` is TickMs(). Also sets
  // TermState::RxOverload (on at 99% fill, off below 95%) and counts the
  // bell-volume panel down.
  StatusChanges Refresh(const StatusInputs& in, uint64_t now);
  // The online indicator's colour, run with the cursor blink: alternating
  // lime and yellow while the screen is held, else lime. True on a change.
  bool UpdateOnlineColour();
  // The bell-volume hotkey: the panel with this caption (BellPanelText),
  // shown for 3000 ms. The window centres the panel.
  void ShowBellPanel(const std::string& caption);

  const StatusView& view() const { return view_; }
  std::optional<LinkState> LastConnState() const { return lastConnState_; }

 private:
  void SetText(StatusChanges& ch, int i, std::string text);
  void SetColour(StatusChanges& ch, int i, LabelColour c);
  void SetVisible(StatusChanges& ch, int i, bool v);

  TermState& st_;
  Link& link_;
  StatusView view_;
  std::optional<LinkState> lastConnState_;  // none before the first refresh
  bool lastWaiting_ = false;
  bool lastXterm_ = false;
  std::string lastTitle_;
};
