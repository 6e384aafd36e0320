// SPDX-License-Identifier: MIT
#pragma once
// The log file: the characters that reach the screen, as the screen shows
// them (escape sequences and graphics commands have already been taken out).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "engine/term_state.h"

class Link;

// the log save dialog (asks before overwriting an existing file).
inline constexpr const char* kLogSaveTitle = "Save File As";
inline constexpr const char* kLogSaveFilter = "All Files (*)";

class LogFile {
 public:
  // `Logging` lives in TermState, since the status line shows it.
  LogFile(TermState& st, Link& link);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // "LOG to file" with the name chosen in the log save dialog ("" when cancelled):
  // create the file empty (overwriting one that exists) and start logging.
  // When it cannot be created, PendingError 7.
  void StartLog(const std::string& path);
  // "STOP logging": flush and close; when either fails (a full disk) the
  // end of the log is lost: PendingError 12, the log's write error.
  void StopLog();
  // Reopen the last log file for appending. Only when a name was chosen
  // before; when the file cannot be opened (it is gone), PendingError 6.
  void ResumeLog();
  // The last step of EmitChar: TAB, LF, CR and 32..126 go to the file; a CR
  // flushes it. A failed write stops logging silently. With `timestamps`
  // on, each line (a line ends at CR) starts with the local time of its
  // first byte, "[YYYY-MM-DD HH:MM:SS.mmm] "; line ends alone (CR, LF) get
  // no stamp, so CR LF stays together.
  void LogChar(uint8_t b);
  // The xterm emulation's log: the received bytes with every escape
  // sequence and control string (OSC, DCS, APC, PM, SOS) taken out;
  // printable characters (UTF-8 as received), TAB, LF and CR go to the file
  // as LogChar writes them, other control bytes are dropped. A sequence
  // split between calls is followed across them.
  void LogXterm(const uint8_t* bytes, size_t n);
  // Forget a sequence begun (the emulation was switched or reset).
  void ResetXtermFilter() { filter_ = Filter::Ground; }

  bool timestamps = false;
  // The wall clock of the stamps; tests put a fake one here.
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };

  // The name last chosen in the log save dialog; also the name in the reports of
  // errors 6 and 7.
  const std::string& FileName() const { return name_; }
  bool HasFileName() const { return !name_.empty(); }

 private:
  void CloseQuietly();
  // Flush and close the open log, raising the write error when either fails.
  void CloseChecked();
  // Writes one byte with its line's time stamp; false when the write failed.
  void Put(uint8_t b);

  enum class Filter : uint8_t { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
  Filter filter_ = Filter::Ground;

  TermState& st_;
  Link& link_;
  std::FILE* file_ = nullptr;
  std::string name_;
  bool lineStart_ = true;  // the next byte begins a line
};

// "[YYYY-MM-DD HH:MM:SS.mmm] " in local time.
std::string LogStamp(std::chrono::system_clock::time_point t);
