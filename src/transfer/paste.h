// SPDX-License-Identifier: MIT
#pragma once
// The paste engine: a text from the clipboard or a text file is normalised
// (PreparePaste, shared with XMODEM sending) and then sent on the transfer timer's ticks
// as if it were typed, paced by what the board sends back. While the board
// is producing escape sequences it goes one character per tick; otherwise in
// bursts of up to 80 characters (40 above 120000 baud), and after each line
// end it waits for the board's echoed line feed (Link::PasteCrCount, counted
// down by the serial worker).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/emulation.h"
#include "engine/term_state.h"

class Link;

// How a paste goes out.
// Board: Latin-1 text made 7-bit by PreparePaste, paced by the echo and,
// while the board sends escape sequences, one character per tick.
// Xterm: UTF-8 as the user copied it (PrepareXtermPaste), in bursts; each
// line end waits for the echo as on the board, since boot loaders and small
// shells read slowly and have no flow control. A Linux program's output is
// full of escape sequences, so they say nothing here and there is no
// character mode.
// XtermBracketed: the program asked for bracketed paste (mode 2004); the
// text goes between ESC[200~ and ESC[201~, each marker in one piece, in
// bursts without waiting for line ends: such a program reads the whole paste
// before it echoes anything.
enum class PasteStyle : uint8_t { Board, Xterm, XtermBracketed };
PasteStyle PasteStyleFor(Emulation e, const XtermInputModes& modes);

inline constexpr std::string_view kBracketedPasteStart = "\x1b[200~";
inline constexpr std::string_view kBracketedPasteEnd = "\x1b[201~";

// Normalise a text for sending: 7-bit bytes, CR line ends, no other control
// bytes (Ctrl-Z kept when keepCtrlZ), no spaces at line ends, a CR at the end
// and, with padTo128, NUL bytes up to a multiple of 128.
void PreparePaste(std::string& text, bool keepCtrlZ, bool padTo128);

// An xterm paste's text (UTF-8): line ends (CR LF, LF, CR) become CR, control
// characters other than TAB and CR and DEL are dropped (an ESC could end a
// bracketed paste early; Ctrl-Z would stop the shell's job); spaces and
// everything else stay, and no line end is added.
void PrepareXtermPaste(std::string& text);

// The clipboard's text (UTF-16) as the style sends it: Latin-1 (ToLatin1Text)
// for the board, UTF-8 for xterm (a lone surrogate as U+FFFD).
std::string PasteText(std::u16string_view text, PasteStyle style);

// Text as single bytes, one per character, as the board's line expects:
// Latin-1, and "?" for a character that has no Latin-1 form. The paste
// rules work on bytes, so text (UTF-16) is converted before them; a
// character beyond the basic plane is one "?".
std::string ToLatin1Text(std::u16string_view text);
// A file's bytes the same way: UTF-8 is converted (a byte-order mark at the
// start dropped); bytes that are not UTF-8 are taken to be single-byte text
// already.
std::string FileTextToLatin1(std::string_view bytes);
// For xterm: UTF-8 stays; bytes that are not UTF-8 are taken as Latin-1 and
// converted.
std::string FileTextToUtf8(std::string_view bytes);

// Read a file as text lines (a line ends at CR LF, LF or CR), converted by
// FileTextToLatin1 (FileTextToUtf8 with `utf8`), and join them with CR LF
// after every line. False when the file cannot be read.
bool ReadTextLines(const std::string& path, std::string& out, bool utf8 = false);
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

  // Steps 4 and 5 of a paste command: prepare the text (PreparePaste, or
  // PrepareXtermPaste for the xterm styles) and, when anything is left,
  // start the paste on the next transfer tick. Ignored while a paste runs
  // (the window should not even open its file dialog then). True when a
  // paste was started.
  bool StartPaste(std::string text, PasteStyle style = PasteStyle::Board);
  // Drop a running paste and its text. A bracketed paste whose start marker
  // went out gets its end marker while online, so the program does not stay
  // in paste mode.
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
  PasteStyle Style = PasteStyle::Board;

 private:
  bool bracketOpen_ = false;  // the start marker went out, the end marker not yet

  TermState& st_;
  Link& link_;
};
