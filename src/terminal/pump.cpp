// SPDX-License-Identifier: MIT
#include "terminal/pump.h"

#include <algorithm>

#include "engine/byte_scan.h"
#include "engine/screen.h"
#include "engine/vt.h"
#include "graphics/gfx.h"
#include "serial/clock.h"
#include "serial/link.h"

namespace {

constexpr uint8_t kEnq = 5;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kDle = 16;

// Reading the clock costs as much as handling a few bytes, so the time is
// read every so many bytes (and lent to the escape interpreter for its
// LastSeqTime stamps), and at once after anything that may have waited for
// room in TxRing: an ENQ answer, or the cursor report, which reads the clock
// itself into the stamp.
constexpr int kClockStride = 64;

constexpr std::string_view kXmReceive = "XMODEM RECEIVE\r\n";
constexpr std::string_view kXmSend = "XMODEM SEND\r\n";

}  // namespace

ReceivePump::ReceivePump(TermState& st, Link& link, VtInterpreter& vt, Screen& screen)
    : st_(st), link_(link), vt_(vt), screen_(screen) {
  st_.XmWindow.reserve(kXmWindowMax + 1);
}

bool ReceivePump::BeginTick() {
  st_.TickToggle = !st_.TickToggle;
  return !(link_.clock().Elapsed(st_.IdleStamp) > kBusyMs && st_.TickToggle);
}

void ReceivePump::WatchWindowStep() {
  if (st_.XmWindowTimer == 0) return;
  st_.XmWindowTimer = st_.XmWindowTimer > kTickMs ? st_.XmWindowTimer - kTickMs : 0;
  if (st_.XmWindowTimer == 0) st_.XmWindow.clear();
}

void ReceivePump::ScrollAwayStep() {
  if (!st_.ScrollAway) return;
  if (xterm) {
    // The board's screen is not shown: nothing to scroll away.
    st_.ScrollAway = false;
    return;
  }
  if (st_.CursorRow > 1) {
    // The whole screen, whatever the scrolling region.
    screen_.AreaScroll(1, 1, kCols, kRows, +1);
    --st_.CursorRow;
    st_.CursorMoved = true;
  }
  if (st_.CursorRow <= 1)
    st_.ScrollAway = false;
  else
    st_.ScrollAway = link_.clock().Elapsed(st_.LastKeyTime) < 1000;
}

bool ReceivePump::Stale() const {
  return link_.WorkerStale(link_.clock().Now());
}

bool ReceivePump::RunReceived() {
  if (link_.clock().Elapsed(st_.IdleStamp) > kBusyMs) return false;
  const int32_t tail = link_.RxTail.load(std::memory_order_relaxed);
  ByteLoop(link_.clock().Now());
  return link_.RxTail.load(std::memory_order_relaxed) != tail;
}

void ReceivePump::ByteLoop(uint64_t tickStart) {
  if (lineOwner) {
    // A transfer owns the line: it takes every stored byte, straight from
    // the ring, as far as the ring's end at a time.
    while (lineOwner) {
      const int32_t tail = link_.RxTail.load(std::memory_order_relaxed);
      const int32_t head = link_.RxHead.load(std::memory_order_acquire);
      if (tail == head) break;
      const int32_t n = RingRun(tail, head, kRxRingSize);
      const auto owner = lineOwner;  // it may let go of the line while it runs
      owner(link_.RxRing.data() + tail, size_t(n));
      link_.RxTail.store(RingStep(tail, n, kRxRingSize), std::memory_order_release);
      link_.RxTaken();
    }
    return;
  }
  if (st_.HoldScreen || st_.XmRecvFlag || st_.XmSendFlag) return;
  if (xterm) {
    TakeXtermRuns(tickStart);
    link_.RxTaken();
    return;
  }
  vt_.clock = &now_;
  TakeBytes(tickStart);
  vt_.clock = nullptr;
  link_.RxTaken();
}

void ReceivePump::TakeBytes(uint64_t tickStart) {
  const uint8_t* ring = link_.RxRing.data();
  int32_t tail = link_.RxTail.load(std::memory_order_relaxed);
  int32_t head = tail;  // as far as the bytes are known to be stored
  int untilClock = 0;
  for (;;) {
    if (untilClock < 0) return;
    if (untilClock == 0) {
      now_ = link_.clock().Now();
      if (int64_t(now_ - tickStart) >= kByteBudgetMs) return;
      untilClock = kClockStride;
    }
    --untilClock;

    if (tail == head) {
      head = link_.RxHead.load(std::memory_order_acquire);
      if (tail == head) return;
    }
    const uint8_t byte = ring[tail];
    const bool passing = !st_.SeqOpen && (!gfxStage || (!gfxStage->GfxOpen() && !gfxStage->GfxSkipLf()));
    if (byte >= 32 && passing && st_.XmWindowTimer == 0) {
      // Outside a sequence and a graphics line both stages hand a printable
      // byte on as it is, and drawing changes neither stage: a run of them,
      // as far as the ring's end, the clock stride or the next control
      // byte, goes to the screen at once.
      const int32_t stored = RingRun(tail, head, kRxRingSize);
      const int32_t limit = std::min(stored, int32_t(untilClock) + 1);
      const int32_t n = 1 + int32_t(byte_scan::PrintableRun(ring + tail + 1, size_t(limit - 1)));
      screen_.EmitRun(ring + tail, size_t(n));
      tail = RingStep(tail, n, kRxRingSize);
      link_.RxTail.store(tail, std::memory_order_release);
      untilClock -= n - 1;
      continue;
    }
    tail = RingStep(tail, 1, kRxRingSize);
    link_.RxTail.store(tail, std::memory_order_release);

    if (byte == kEnq) {
      // Answered only online and not into a paste; never shown.
      if (st_.PastePos == 0 && link_.ConnState.load(std::memory_order_acquire) == LinkState::Online)
        link_.QueueTxOrCount(std::string_view("\x06", 1));
      untilClock = 0;
    } else if (passing && byte != kEsc && byte != kDle) {
      // Likewise a control byte, and the control bytes after it up to one
      // that may start something; a printable run goes round again.
      screen_.EmitReceived(byte);
      if (st_.XmWindowTimer == 0) {
        while (untilClock > 0 && tail != head) {
          const uint8_t next = ring[tail];
          if (next >= 32 || next == kEnq || next == kEsc || next == kDle) break;
          tail = RingStep(tail, 1, kRxRingSize);
          link_.RxTail.store(tail, std::memory_order_release);
          --untilClock;
          screen_.EmitReceived(next);
        }
      }
    } else {
      // A whole escape sequence already stored is handled in one call.
      std::string_view text;
      size_t used = 0;
      const int32_t stored = RingRun(tail, head, kRxRingSize);
      if (byte == kEsc && st_.XmWindowTimer == 0 &&
          vt_.FeedSequence(ring + tail, size_t(std::min(stored, int32_t(untilClock))), used, text)) {
        tail = RingStep(tail, int32_t(used), kRxRingSize);
        link_.RxTail.store(tail, std::memory_order_release);
        untilClock -= int(used);
      } else {
        text = vt_.Feed(byte);
      }
      if (text.empty() && !st_.SeqOpen && int64_t(vt_.LastSeqTime - tickStart) >= kByteBudgetMs) untilClock = -1;
      for (char t : text) {
        for (char g : GraphicsStage(uint8_t(t))) screen_.EmitReceived(uint8_t(g));
      }
    }

    if (st_.XmWindowTimer != 0) {
      WatchByte(byte);
      if (st_.XmAnyFlag) {
        // The rest of RxRing belongs to the transfer.
        st_.XmWindow.clear();
        return;
      }
    }
  }
}

void ReceivePump::TakeXtermRuns(uint64_t tickStart) {
  const uint8_t* ring = link_.RxRing.data();
  while (xterm && !lineOwner && !st_.HoldScreen) {
    now_ = link_.clock().Now();
    if (int64_t(now_ - tickStart) >= kByteBudgetMs) return;
    const int32_t tail = link_.RxTail.load(std::memory_order_relaxed);
    const int32_t head = link_.RxHead.load(std::memory_order_acquire);
    if (tail == head) return;
    const int32_t n = std::min(RingRun(tail, head, kRxRingSize), kXtermRun);
    xterm(ring + tail, size_t(n));
    link_.RxTail.store(RingStep(tail, n, kRxRingSize), std::memory_order_release);
  }
}

std::string_view ReceivePump::GraphicsStage(uint8_t byte) {
  if (gfxStage) return gfxStage->Feed(byte);
  passByte_ = char(byte);
  return std::string_view(&passByte_, 1);
}

void ReceivePump::WatchByte(uint8_t byte) {
  if (byte == 10 || byte == 13 || (byte >= 32 && byte <= 126)) {
    if (st_.XmWindow.size() >= kXmWindowMax) st_.XmWindow.erase(0, 1);
    st_.XmWindow.push_back(char(byte));
  }
  if (st_.XmWindow.find(kXmReceive) != std::string::npos) st_.XmRecvFlag = true;
  if (st_.XmWindow.find(kXmSend) != std::string::npos) st_.XmSendFlag = true;
  st_.XmAnyFlag = st_.XmRecvFlag || st_.XmSendFlag;
}
