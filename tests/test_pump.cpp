// SPDX-License-Identifier: MIT
// The receive pump's window-free work: ENQ, the filter chain, the XMODEM
// watch window, hold, the tick budget, scroll-away and the busy-skip rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/pump.h"
#include "engine/screen.h"
#include "engine/vt.h"
#include "graphics/gfx.h"
#include "serial/clock.h"
#include "serial/link.h"

namespace {

// Each member is built from the ones declared above it, so this declaration order is what makes
// the references handed to Screen, VtInterpreter and ReceivePump point at members that already
// exist.
struct Term {
  TermState st;
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
  std::unique_ptr<Link> link = std::make_unique<Link>();
  VtInterpreter vt{st, screen, *link};
  ReceivePump pump{st, *link, vt, screen};

  void Push(std::string_view bytes) {
    link->PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  }
  // Returns what the transmit side holds, up to 256 bytes, with the length PeekTx reports.
  std::string Tx() const {
    uint8_t buf[256];
    int32_t n = link->PeekTx(buf, 256);
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
  }
  std::string Row(int r) const {
    // An all-blank row makes find_last_not_of return npos; npos + 1 wraps to 0, so the row comes
    // back as "".
    std::string s = screen.gridRow(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

// --- ENQ -------------------------------------------------------------------

TEST(PumpEnq, AnsweredOnlyOnlineAndNotPasting) {
  struct Row {
    const char* name;
    int pastePos;
    LinkState conn;
    std::string sent;
  };
  // ENQ (0x05) is answered with ACK (0x06) only when online and no paste is running (PastePos 0);
  // in every case it is dropped from the screen.
  const Row rows[] = {
      {"online", 0, LinkState::Online, "\x06"},
      {"pasting", 1, LinkState::Online, ""},
      {"offline", 0, LinkState::Offline, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Term t;
    t.st.PastePos = r.pastePos;
    t.link->ConnState = r.conn;
    // The literal is split because a hex escape takes every following hex digit: "\x05b" would be
    // the single byte 0x5B.
    t.Push("a\x05" "b");
    t.pump.ByteLoop(TickMs());
    EXPECT_EQ(t.Tx(), r.sent);
    EXPECT_EQ(t.Row(1), "ab") << "ENQ is never passed on";
    // The ENQ does not count as the last character received.
    EXPECT_EQ(t.st.LastChar, 'b');
  }
}

TEST(PumpEnq, NotPassedOnEvenInsideASequence) {
  Term t;
  t.link->ConnState = LinkState::Online;
  // Here the ENQ sits inside ESC[31m; the literal split keeps '1' out of the hex escape.
  t.Push("\e[3\x05" "1mX");
  t.pump.ByteLoop(TickMs());
  EXPECT_EQ(t.Tx(), "\x06");
  EXPECT_EQ(t.st.CurrentFg, 1) << "the sequence is whole without the ENQ";
  EXPECT_EQ(t.Row(1), "X");
}

// --- the filter chain ------------------------------------------------------

TEST(PumpChain, GraphicsStageSeesWhatTheEscapeStagePasses) {
  Term t;
  GfxInterpreter gfx{t.st, t.pal, *t.link};
  gfx.setSize(640, 384);
  t.pump.gfxStage = &gfx;
  // A command line between text, its LF dropped; a sequence the escape
  // stage acts on; one it does not know, passed on as text.
  t.Push("a\x10PLOT 10,20\r\n\e[31mb\e[9x");
  t.pump.ByteLoop(TickMs());
  // The unknown sequence loses its ESC and its remaining bytes "[9x" show as text.
  EXPECT_EQ(t.Row(1), "ab[9x");
  EXPECT_EQ(t.st.CurrentFg, 1);
  EXPECT_TRUE(gfx.visible());
  EXPECT_EQ(gfx.layer().pixel(10, 20), 0xFFFF0000u);
  // A command line split across two ticks.
  t.Push("\x10PLOT 3");
  t.pump.ByteLoop(TickMs());
  // The CR in the second piece ends the command line begun in the first, so only 'c' reaches the
  // grid.
  t.Push("0,40\rc");
  t.pump.ByteLoop(TickMs());
  EXPECT_EQ(t.Row(1), "ab[9xc");
  EXPECT_EQ(gfx.layer().pixel(30, 40), 0xFFFF0000u);
}

// --- between ticks: the serial worker's wake-up -------------------------------

TEST(PumpWakeup, RunsTheByteLoopAtOnceUnlessTheWindowIsBusy) {
  Term t;
  // A fresh IdleStamp means the window is not busy, so RunReceived works through the ring at once.
  t.st.IdleStamp = TickMs();
  t.Push("ab");
  EXPECT_TRUE(t.pump.RunReceived());
  EXPECT_EQ(t.Row(1), "ab");
  EXPECT_FALSE(t.pump.RunReceived()) << "nothing left to take";

  // No idle moment for more than 100 ms: the ticks alone pace the work.
  t.st.IdleStamp = TickMs() - 101;
  t.Push("c");
  EXPECT_FALSE(t.pump.RunReceived());
  EXPECT_EQ(t.Row(1), "ab");

  // Even when idle, a held screen keeps RunReceived from taking anything; releasing it lets the
  // waiting "c" through.
  t.st.IdleStamp = TickMs();
  t.st.HoldScreen = true;
  EXPECT_FALSE(t.pump.RunReceived());
  t.st.HoldScreen = false;
  EXPECT_TRUE(t.pump.RunReceived());
  EXPECT_EQ(t.Row(1), "abc");
}

// --- XMODEM watch window ---------------------------------------------------

TEST(PumpXmodem, AnnouncementAcrossTwoTicksStopsTheLoop) {
  Term t;
  // A nonzero timer keeps the watch window open; the first tick leaves the half-word in the window
  // and sets no flag.
  t.st.XmWindowTimer = 250;
  t.Push("XMODEM RECE");
  t.pump.ByteLoop(TickMs());
  EXPECT_FALSE(t.st.XmRecvFlag);
  EXPECT_EQ(t.st.XmWindow, "XMODEM RECE");

  t.Push("IVE\r\n\x01rest");
  t.pump.ByteLoop(TickMs());
  EXPECT_TRUE(t.st.XmRecvFlag);
  EXPECT_FALSE(t.st.XmSendFlag);
  EXPECT_TRUE(t.st.XmAnyFlag);
  EXPECT_TRUE(t.st.XmWindow.empty());
  // The loop stops right after the LF that completes the announcement, so "\x01rest" (5 bytes)
  // stays in the ring.
  EXPECT_EQ(t.link->RxWaiting(), 5) << "the block bytes stay for the transfer";
  EXPECT_EQ(t.Row(1), "XMODEM RECEIVE") << "the announcement itself is shown";
  EXPECT_EQ(t.st.CursorRow, 2);

  t.pump.ByteLoop(TickMs());
  EXPECT_EQ(t.link->RxWaiting(), 5) << "nothing taken while the flag is set";
  uint8_t b = 0;
  ASSERT_TRUE(t.link->PopRx(b));
  EXPECT_EQ(b, 1);
}

TEST(PumpXmodem, SendAnnouncement) {
  Term t;
  // Here the window starts mid-stream, after "ok\r\n"; only the trailing "C" is left for the
  // transfer.
  t.st.XmWindowTimer = 100;
  t.Push("ok\r\nXMODEM SEND\r\nC");
  t.pump.ByteLoop(TickMs());
  EXPECT_TRUE(t.st.XmSendFlag);
  EXPECT_FALSE(t.st.XmRecvFlag);
  EXPECT_TRUE(t.st.XmAnyFlag);
  EXPECT_EQ(t.link->RxWaiting(), 1);
}

TEST(PumpXmodem, ClosedWindowOnlyShows) {
  // With XmWindowTimer at its default, the announcement is shown as plain text and every byte is
  // consumed.
  Term t;
  t.Push("XMODEM SEND\r\nabc");
  t.pump.ByteLoop(TickMs());
  EXPECT_FALSE(t.st.XmSendFlag);
  EXPECT_FALSE(t.st.XmAnyFlag);
  EXPECT_TRUE(t.st.XmWindow.empty());
  EXPECT_TRUE(t.link->RxEmpty());
  EXPECT_EQ(t.Row(1), "XMODEM SEND");
  EXPECT_EQ(t.Row(2), "abc");
}

TEST(PumpXmodem, OtherBytesNeitherEnterNorClearTheWindow) {
  Term t;
  t.st.XmWindowTimer = 250;
  // BEL, 0xB0 and ENQ are skipped by the window: "XMODEM " and "RECEIVE" still meet across them.
  t.Push("XMODEM \a\xB0\x05RECEIVE\r\n");
  t.pump.ByteLoop(TickMs());
  EXPECT_TRUE(t.st.XmRecvFlag);
}

TEST(PumpXmodem, SequenceBytesEnterTheWindow) {
  Term t;
  t.st.XmWindowTimer = 250;
  // The ESC stays out of the window while "[1m" goes in and breaks the match.
  t.Push("XMODEM \e[1mRECEIVE\r\n");
  t.pump.ByteLoop(TickMs());
  EXPECT_FALSE(t.st.XmRecvFlag) << "\"[1m\" sits in the window between the words";
  EXPECT_EQ(t.st.XmWindow, "XMODEM [1mRECEIVE\r\n");
}

TEST(PumpXmodem, WindowKeepsTheLast31Bytes) {
  Term t;
  t.st.XmWindowTimer = 250;
  std::string in;
  for (int i = 0; i < 40; ++i) in += char('a' + i % 26);
  t.Push(in);
  t.pump.ByteLoop(TickMs());
  // 40 bytes in, 31 kept: the first 40 - 31 = 9 are gone.
  EXPECT_EQ(t.st.XmWindow, in.substr(9));
}

TEST(PumpXmodem, WindowClosesAfterItsTime) {
  Term t;
  t.st.XmWindowTimer = 250;
  t.st.XmWindow = "XMODEM";
  // Each step takes 15 off the timer: 250 - 16 * 15 = 10, and the window stays.
  for (int i = 0; i < 16; ++i) t.pump.WatchWindowStep();
  EXPECT_EQ(t.st.XmWindowTimer, 10);
  EXPECT_EQ(t.st.XmWindow, "XMODEM");
  // From 10 the timer stops at 0 rather than going below it, and the window is cleared; later
  // steps leave it at 0.
  t.pump.WatchWindowStep();
  EXPECT_EQ(t.st.XmWindowTimer, 0);
  EXPECT_TRUE(t.st.XmWindow.empty());
  t.pump.WatchWindowStep();
  EXPECT_EQ(t.st.XmWindowTimer, 0);
}

// --- hold and budget -------------------------------------------------------

TEST(PumpLoop, TakesNothingWhileHeldOrFlaggedOrOverBudget) {
  struct Row {
    const char* name;
    bool hold, recv, send;
    int64_t startedAgo;
  };
  const Row rows[] = {
      {"hold", true, false, false, 0},
      {"receive flagged", false, true, false, 0},
      {"send flagged", false, false, true, 0},
      {"30 ms gone", false, false, false, 30},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Term t;
    t.st.HoldScreen = r.hold;
    t.st.XmRecvFlag = r.recv;
    t.st.XmSendFlag = r.send;
    t.Push("abc");
    // A start time 30 ms back means the tick's time budget is already spent, so not one byte is
    // taken.
    t.pump.ByteLoop(TickMs() - uint64_t(r.startedAgo));
    EXPECT_EQ(t.link->RxWaiting(), 3);
    EXPECT_EQ(t.Row(1), "");
  }
}

TEST(PumpLoop, EmptiesTheRingWithinBudget) {
  Term t;
  std::string in;
  // 200 lines of 14 bytes, 2800 in all, are taken in one call; the last text lands on row 23 and
  // the final CR LF leaves the cursor on row 24.
  for (int i = 0; i < 200; ++i) in += "line of text\r\n";
  t.Push(in);
  t.pump.ByteLoop(TickMs());
  EXPECT_TRUE(t.link->RxEmpty());
  EXPECT_EQ(t.Row(23), "line of text");
  EXPECT_EQ(t.st.CursorRow, 24);
}

// --- scroll-away -----------------------------------------------------------

TEST(PumpScrollAway, ScrollsTheWholeScreenWhileKeysArrive) {
  Term t;
  // The scroll region 5..10 is ignored: the step scrolls rows 1..24, so 'a' is lost, 'b' rises to
  // row 1 and 'z' from row 24 to 23.
  t.st.ScrollTop = 5;
  t.st.ScrollBottom = 10;
  t.screen.DrawCell(1, 1, 'a');
  t.screen.DrawCell(1, 2, 'b');
  t.screen.DrawCell(1, 24, 'z');
  t.st.CursorRow = 4;
  t.st.ScrollAway = true;
  t.st.LastKeyTime = TickMs();

  t.pump.ScrollAwayStep();
  EXPECT_EQ(t.Row(1), "b") << "row 1 scrolled although outside the region";
  EXPECT_EQ(t.Row(23), "z");
  EXPECT_EQ(t.st.CursorRow, 3);
  EXPECT_TRUE(t.st.CursorMoved);
  EXPECT_TRUE(t.st.ScrollAway);

  // Key repeat leaves gaps; half a second without a key keeps it going.
  t.st.CursorRow = 4;
  // 500 ms without a key still counts as typing, and the cursor moves up again.
  t.st.LastKeyTime = TickMs() - 500;
  t.pump.ScrollAwayStep();
  EXPECT_EQ(t.st.CursorRow, 3);
  EXPECT_TRUE(t.st.ScrollAway) << "stopped half a second after the last key";

  // After 1000 ms the mode ends, yet this last step still moves the cursor from 3 to 2.
  t.st.LastKeyTime = TickMs() - 1000;
  t.pump.ScrollAwayStep();
  EXPECT_EQ(t.st.CursorRow, 2);
  EXPECT_FALSE(t.st.ScrollAway) << "no key for a second";
}

TEST(PumpScrollAway, EndsOnRowOneWithoutScrolling) {
  Term t;
  t.screen.DrawCell(1, 1, 'a');
  t.st.CursorRow = 2;
  t.st.ScrollAway = true;
  t.st.LastKeyTime = TickMs();
  // From row 2 the step still scrolls once (the 'a' leaves row 1) and, having reached row 1, ends
  // the mode.
  t.pump.ScrollAwayStep();
  EXPECT_EQ(t.st.CursorRow, 1);
  EXPECT_FALSE(t.st.ScrollAway);
  EXPECT_EQ(t.Row(1), "");

  t.screen.DrawCell(1, 1, 'a');
  t.st.CursorMoved = false;
  t.st.ScrollAway = true;
  // Already on row 1, the step ends the mode without scrolling or moving the cursor.
  t.pump.ScrollAwayStep();
  EXPECT_EQ(t.Row(1), "a");
  EXPECT_FALSE(t.st.CursorMoved);
  EXPECT_FALSE(t.st.ScrollAway);
}

// --- busy skip and stale ---------------------------------------------------

TEST(PumpTick, EveryOtherTickSkippedOnlyWhileBusy) {
  Term t;
  // While idle every tick runs, though TickToggle still flips on each call.
  t.st.IdleStamp = TickMs();
  EXPECT_TRUE(t.pump.BeginTick());
  EXPECT_TRUE(t.st.TickToggle);
  EXPECT_TRUE(t.pump.BeginTick());
  EXPECT_FALSE(t.st.TickToggle);

  // After 500 ms with no idle moment, ticks alternate: skipped, run, skipped, run.
  t.st.IdleStamp = TickMs() - 500;
  EXPECT_FALSE(t.pump.BeginTick());
  EXPECT_TRUE(t.pump.BeginTick());
  EXPECT_FALSE(t.pump.BeginTick());
  EXPECT_TRUE(t.pump.BeginTick());
}

TEST(PumpTick, StaleWhenTheWorkerIsSilentFor300ms) {
  Term t;
  t.link->SerialLoopTime = TickMs();
  EXPECT_FALSE(t.pump.Stale());
  // A worker loop stamp 1000 ms old is past the 300 ms limit; a current stamp is not.
  t.link->SerialLoopTime = TickMs() - 1000;
  EXPECT_TRUE(t.pump.Stale());
}

}  // namespace
