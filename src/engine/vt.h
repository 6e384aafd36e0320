// SPDX-License-Identifier: MIT
#pragma once
// The escape-sequence interpreter: the first filter stage of the receive road.
//
// Feed() takes one received byte and returns the bytes that go on towards the
// graphics stage and EmitChar. Outside a sequence a byte passes as it is.
// From an ESC on, bytes are collected in TermState::SeqBuf until the sequence
// is complete; a sequence the terminal knows is carried out and swallowed, any
// other (unknown, malformed, longer than 250 bytes) is handed on whole, ESC
// included, so it shows as text.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/term_state.h"

class Screen;
class Link;

// The parameter functions of control sequences. `params` is the text between
// "[" and the final byte: digits, ";" and "?".

// The whole text as one non-negative 32-bit number; empty text gives 0.
// False for a ";" or "?" in it, or a value above 2147483647.
bool ParseNum(std::string_view params, int32_t& value);
// 0 for empty text, -1 when a "?" is present, else the number of ";" plus one.
int CountParams(std::string_view params);
// Field n (from 1) of the ";"-separated text; 0 when missing, empty, not a
// number or too large. Never negative.
int32_t GetParam(std::string_view params, int n);

class VtInterpreter {
 public:
  VtInterpreter(TermState& st, Screen& screen, Link& link);
  VtInterpreter(const VtInterpreter&) = delete;
  VtInterpreter& operator=(const VtInterpreter&) = delete;

  // Returns 0..251 bytes to pass on; the view is valid until the next call.
  std::string_view Feed(uint8_t byte);
  // Feed of an ESC and of the bytes after it up to the end of its sequence,
  // in one call, when no sequence is open and `rest` (the `n` bytes after
  // the ESC) holds the whole of it: sets `used` to the bytes of `rest` taken
  // and returns what the last Feed would have returned. False, with
  // nothing taken, when the sequence does not end within `rest` or an ENQ
  // (which the receive pump answers itself) comes first.
  bool FeedSequence(const uint8_t* rest, size_t n, size_t& used, std::string_view& out);

  // Close the open sequence as carried out (nothing passed on) or as failed
  // (the whole sequence passed on as data).
  void PassSequence();
  void FailSequence();

  // When the last sequence was carried out (TickMs). The status line reads
  // it; the connection and paste code set it to now as well.
  uint64_t LastSeqTime = 0;
  // Where LastSeqTime's clock is read while the receive pump runs: its copy
  // of the time, refreshed every few bytes, so that a burst of sequences
  // does not read the clock once each. Null: TickMs.
  uint64_t* clock = nullptr;

  // Longest sequence still understood, ESC included.
  static constexpr size_t kMaxSeq = 250;

 private:
  void ControlSequence(uint8_t final, std::string_view params);
  void EscCommand(uint8_t byte);
  void SelectGraphicRendition(std::string_view params);
  void SetMode(std::string_view params, bool on);
  void ReportCursor();

  TermState& st_;
  Screen& screen_;
  Link& link_;
  // Bytes handed on by the running Feed call.
  std::array<char, 256> out_{};
  size_t outLen_ = 0;
  // While FeedSequence carries out a sequence: its bytes after the ESC.
  std::string_view wholeRest_;
};
