// SPDX-License-Identifier: MIT
#pragma once
// The paste engine: a text from the clipboard or a text file is normalised
// (PreparePaste, shared with XMODEM sending) and then sent on the transfer timer's ticks
// as if it were typed, paced by what the board sends back. While the board
// is producing escape sequences it goes one character per tick; otherwise in
// bursts of up to 80 characters (40 above 120000 baud), and after each line
// end it waits for the board's echoed line feed (Link::PasteCrCount, counted
// down by the serial worker).
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/term_state.h"

class Link;

// Normalise a text for sending: 7-bit bytes, CR line ends, no other control
// bytes (Ctrl-Z kept when keepCtrlZ), no spaces at line ends, a CR at the end
// and, with padTo128, NUL bytes up to a multiple of 128.
void PreparePaste(std::string& text, bool keepCtrlZ, bool padTo128);

// Text as single bytes, one per character, as the board's line expects:
// Latin-1, and "?" for a character that has no Latin-1 form. The paste
// rules work on bytes, so text is converted before them.
std::string ToLatin1Text(QStringView text);
// A file's bytes the same way: UTF-8 is converted; bytes that are not UTF-8
// are taken to be single-byte text already.
std::string FileTextToLatin1(std::string_view bytes);

// Read a file as text lines (a line ends at CR LF, LF or CR), converted by
// FileTextToLatin1, and join them with CR LF after every line. False when
// the file cannot be read.
bool ReadTextLines(const std::string& path, std::string& out);
// The same joining over bytes already in memory.
std::string JoinTextLines(std::string_view raw);

// The file dialog of the "from text file" source.
inline constexpr const char* kPasteOpenTitle = "Open Existing File";
inline constexpr const char* kPasteOpenDefaultExt = "bas";
inline constexpr const char* kPasteOpenFilter = "Basic Files (*.bas);;Text Files (*.txt);;All Files (*)";

class PasteEngine {
 public:
  static constexpr int kIdleIntervalMs = 300;
  static constexpr int kRunIntervalMs = 15;

  PasteEngine(TermState& st, Link& link);
  PasteEngine(const PasteEngine&) = delete;
  PasteEngine& operator=(const PasteEngine&) = delete;

  bool Running() const { return st_.PastePos != 0; }

  // Steps 4 and 5 of a paste command: prepare the text and, when anything is
  // left, start the paste on the next transfer tick. Ignored while a paste
  // runs (the window should not even open its file dialog then). True when a
  // paste was started.
  bool StartPaste(std::string text);
  // Drop a running paste and its text.
  void CancelPaste();

  // The paste branch of the transfer tick. `intervalMs` is the transfer timer's interval
  // now; the result is the interval the window sets (300 idle, 15 while a
  // paste runs). `lastSeqTime` is the escape interpreter's stamp of the last
  // sequence, which the paste's first tick also sets. Time is read from the
  // link's clock.
  int Tick(int intervalMs, uint64_t& lastSeqTime, int32_t linkBaud);

  // Program-wide paste state (PastePos lives in TermState).
  std::string PasteBuffer;
  int32_t PasteSize = 0;
  bool PasteCrWait = false;
  uint64_t PasteCrTime = 0;
  uint64_t PasteStartTime = 0;
  uint64_t PasteLastTime = 0;

 private:
  TermState& st_;
  Link& link_;
};
