// SPDX-License-Identifier: MIT
#pragma once
// Settings the 25-line configuration file has no place for, kept beside it
// in an INI file (section [options]) so the configuration file keeps its
// exact layout. Written only when one of them changes.
#include <string>

#include "engine/emulation.h"

struct Options {
  bool reconnect = false;      // reconnect by itself when the device comes back
  bool logTimestamps = false;  // stamp each line of the log file
  int historyLines = 10000;    // lines the copy view keeps, 0..100000
  bool implicitCr = false;     // a received LF is shown as CR LF
  bool implicitLf = false;     // a received CR is shown as CR LF
  int enterSends = 0;          // EnterSendsChoice: CR, LF or CR LF
  bool xmodemKeepPadding = false;  // an XMODEM receive keeps the last block's SUB padding
  // The emulation of the connection: chosen in the connect dialog or by
  // --emulation, put in force when the connection opens (emulation=board|xterm).
  Emulation emulation = Emulation::Board;
};

inline bool operator==(const Options& a, const Options& b) {
  return a.reconnect == b.reconnect && a.logTimestamps == b.logTimestamps && a.historyLines == b.historyLines &&
         a.implicitCr == b.implicitCr && a.implicitLf == b.implicitLf && a.enterSends == b.enterSends &&
         a.emulation == b.emulation;
}
inline bool operator!=(const Options& a, const Options& b) { return !(a == b); }

inline constexpr int kHistoryLinesMax = 100000;

// The options file beside the configuration file: <dir of Skelbo64.cfg>/Skelbo64.ini
std::string OptionsPath(const std::string& configPath);

// Missing file: defaults, true. Bad or out-of-range values fall back one by
// one to their defaults while the others still load; then, as for a file
// that cannot be read, the result is false.
bool LoadOptions(const std::string& path, Options& out);

// Atomic write (temporary file + rename); false on failure, with the
// system's reason in `error` when given. Keys of the file that this program
// does not know are kept, and the whole file is written as the INI text
// of ini_file.h (sections and keys in order).
bool SaveOptions(const std::string& path, const Options& opts, std::string* error = nullptr);

// The words of enter_sends and --enter: "cr", "lf", "crlf" for
// EnterSendsChoice 0, 1, 2. Reading takes any case; -1 for another word.
std::string EnterSendsWord(int choice);
int ReadEnterSendsWord(const std::string& word);
