// SPDX-License-Identifier: MIT
#pragma once
// The receive pump's work that needs no window: the busy-skip rule, the
// XMODEM watch-window timer, scroll-away and the byte loop that moves bytes
// from RxRing through the two filter stages (escape sequences, then
// graphics) to EmitChar.
//
// The window's 15 ms timer calls, per tick:
//   if (!pump.BeginTick()) return;
//   tickStart = TickMs();
//   fade-in, stale, cursor colour and blink, status refresh, break timing;
//   pump.WatchWindowStep();
//   pump.ScrollAwayStep();
//   pump.ByteLoop(tickStart);
//   place the cursor indicator.
//
// Between ticks the serial worker's wake-up (terminal/rx_wakeup.h) calls
// RunReceived, so received bytes reach the screen as soon as they are stored.
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/term_state.h"

class Link;
class GfxInterpreter;
class Screen;
class VtInterpreter;

class ReceivePump {
 public:
  ReceivePump(TermState& st, Link& link, VtInterpreter& vt, Screen& screen);
  ReceivePump(const ReceivePump&) = delete;
  ReceivePump& operator=(const ReceivePump&) = delete;

  // The graphics stage: the interpreter. Without one, every byte passes through.
  GfxInterpreter* gfxStage = nullptr;

  // Set while a file transfer owns the line: the byte loop hands it every
  // received byte instead of showing them.
  std::function<void(const uint8_t*, size_t)> lineOwner;

  // Set while the xterm emulation is on: the byte loop hands it the received
  // bytes in runs (as far as the ring's end, at most kXtermRun at a time)
  // instead of the escape and graphics stages. The board's own duties (the
  // ENQ answer, the XMODEM announcement watch, scroll-away) are off then;
  // a transfer that owns the line still comes first.
  std::function<void(const uint8_t*, size_t)> xterm;

  // Flips TickToggle. False when the tick ends here: while no idle moment
  // has been seen for more than 100 ms, every other tick is skipped.
  bool BeginTick();
  // Counts the XMODEM watch window down by one tick; empties it at the end.
  void WatchWindowStep();
  // Scrolls the whole screen up one row per tick while ScrollAway is on.
  void ScrollAwayStep();
  // Moves received bytes to the screen until RxRing is empty, 30 ms have
  // passed since tickStart, or the board announces an XMODEM transfer.
  // Takes nothing while HoldScreen or an XMODEM flag is set.
  void ByteLoop(uint64_t tickStart);

  // The serial worker stored bytes: the byte loop at once, with the tick's
  // 30 ms budget, rather than on the next tick. While the user-interface
  // thread is busy (no idle moment for more than 100 ms) the ticks alone
  // pace the work. True when bytes were taken.
  bool RunReceived();

  // The serial worker is stuck inside a port call (Link::WorkerStale).
  bool Stale() const;

  static constexpr int kTickMs = 15;
  static constexpr int64_t kBusyMs = 100;
  static constexpr int64_t kByteBudgetMs = 30;
  static constexpr size_t kXmWindowMax = 31;
  // The xterm emulation's run: the clock is read between runs.
  static constexpr int32_t kXtermRun = 4096;

 private:
  void TakeBytes(uint64_t tickStart);
  void TakeXtermRuns(uint64_t tickStart);
  void WatchByte(uint8_t byte);
  std::string_view GraphicsStage(uint8_t byte);

  TermState& st_;
  Link& link_;
  VtInterpreter& vt_;
  Screen& screen_;
  char passByte_ = 0;
  uint64_t now_ = 0;  // the time as last read by the byte loop
};
