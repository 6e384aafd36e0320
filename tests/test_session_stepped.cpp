// SPDX-License-Identifier: MIT
// The terminal session without a window and without a toolkit: its timers
// and queued calls in a loop over a clock the test steps, its files in a
// fresh folder. No worker runs: the link shows one waiting for the device
// with nothing to do, as a parked worker leaves it (a worker that takes
// real time to come round would look stuck to a clock stepped by minutes).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_loop.h"
#include "manual_clock.h"
#include "temp_dir.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "support/recording_session_host.h"
#include "terminal/session.h"
#include "transfer/xmodem.h"

namespace {

class SteppedSession : public ::testing::Test {
 protected:
  void Make() {
    ASSERT_FALSE(dir.path().empty());
    auto owned = std::make_unique<FakeLoop>(clock);
    loop = owned.get();
    session = std::make_unique<TerminalSession>(host, std::move(owned), dir.filePath("skelbo.cfg"),
                                                dir.filePath("skelbo.pal"));
    host.session = session.get();
    Terminal& t = session->terminal();
    t.link.setClock(clock);
    t.setCellSize(8, 16);
    t.link.SerialLoopTime = kParkedLoopTime;
  }
  void TearDown() override {
    if (session) session->shutDown();
    session.reset();
  }
  Terminal& term() { return session->terminal(); }

  TempDir dir;
  // Outlives the session, which reads it.
  ManualClock clock{TickMs()};
  RecordingHost host;
  FakeLoop* loop = nullptr;  // the session's
  std::unique_ptr<TerminalSession> session;
};

// The session in a loop over the stepped clock: its timers fire when it set
// them for, never in real time, so what it does over minutes at rest is seen
// at once and exactly.
TEST_F(SteppedSession, AtRestOnlyTheBlinkWakesTheTimers) {
  Make();
  session->start();
  loop->advance(1000);  // the first ticks find nothing to do and set the rest
  EXPECT_EQ(session->transferTimer()->interval(), TerminalSession::kRestMs);
  EXPECT_EQ(session->errorTimer()->interval(), TerminalSession::kRestMs);
  EXPECT_EQ(session->reconnectTimer()->interval(), TerminalSession::kRestMs);

  // Offline with the cursor shown: its blink, twice a second, and nothing
  // else.
  const int firedBefore = loop->fired(), ticksBefore = host.ticks;
  loop->advance(60000);
  EXPECT_EQ(host.ticks - ticksBefore, 120);
  EXPECT_EQ(loop->fired() - firedBefore, 120) << "only the receive tick fired";
  // The word before sleeping stamps the idle time the busy rule counts from.
  term().st.IdleStamp = 0;
  loop->runPosted();
  EXPECT_EQ(term().st.IdleStamp, session->now());

  // A key brings the tick forward to its working pace.
  session->wakeReceiveTick();
  EXPECT_LE(session->receiveTimer()->remainingTime(), 15);
  const int ticks = host.ticks;
  loop->advance(15);
  EXPECT_EQ(host.ticks, ticks + 1);
}

// A window nobody can see (minimised, unmapped) rests: offline nothing
// wakes; online only the look at the device, as often as the blink would
// bring it. Seen again, the window runs a tick and the blink comes back.
TEST_F(SteppedSession, AWindowNobodyCanSeeRests) {
  Make();
  session->start();
  loop->advance(1000);
  host.seen = false;
  int ticks = host.ticks;
  loop->advance(60000);
  EXPECT_LE(host.ticks - ticks, 1) << "at most the blink already set";

  host.seen = true;
  session->onReceiveTick();
  ticks = host.ticks;
  loop->advance(60000);
  EXPECT_EQ(host.ticks - ticks, 120);

  // Online: the ages would turn over each tenth of a second just after
  // traffic; unseen, the next wake-up is the device look's.
  Terminal& t = term();
  t.link.ConnState = LinkState::Online;
  // Just past a blink, so that the device look is most of a blink away.
  const uint64_t at = session->now() - session->now() % (2 * TerminalSession::kBlinkQuarterMs) + 1;
  t.link.LastRxTime = at;
  t.link.LastTxTime = at;
  EXPECT_LE(session->nextReceiveDue(at), 101);
  host.seen = false;
  const int64_t unseen = session->nextReceiveDue(at);
  EXPECT_GT(unseen, 101);
  EXPECT_LE(unseen, 2 * TerminalSession::kBlinkQuarterMs + 1);
  t.link.ConnState = LinkState::Offline;
  EXPECT_EQ(session->nextReceiveDue(at), TerminalSession::kRestMs + 1);
}

// A message of the board's transfer may come while its bytes are handled:
// it is shown once the loop comes round, never inside the byte loop.
TEST_F(SteppedSession, ABoardTransferMessageWaitsForTheLoop) {
  Make();
  session->xmodem().showMessage("transfer ended");
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(loop->runPosted(), 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "transfer ended");
}

}  // namespace
