// SPDX-License-Identifier: MIT
// The bell worker against EmitChar's bell count: at most four pending, one
// consumed per second, and a worker that stops promptly with its owner.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/bell_worker.h"
#include "engine/screen.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls until the count has the value or the time is up; the time taken.
Clock::duration waitFor(const std::atomic<int32_t>& count, int32_t value, Clock::duration limit) {
  const auto start = Clock::now();
  while (count.load() != value && Clock::now() - start < limit) std::this_thread::sleep_for(2ms);
  return Clock::now() - start;
}

TEST(BellWorker, CapsAtFourThenDrainsOnePerSecond) {
  TermState st;
  Screen s(st, DefaultPalette);
  s.EmitText(std::string(20, '\x07'));
  EXPECT_EQ(st.BellCount.load(), 16);

  BellWorker worker(st.BellCount);
  // The worker looks every 100 ms; allow the sanitizer builds some slack.
  waitFor(st.BellCount, 4, 500ms);
  EXPECT_EQ(st.BellCount.load(), 4);
  const auto took = waitFor(st.BellCount, 3, 2500ms);
  EXPECT_EQ(st.BellCount.load(), 3);
  EXPECT_GE(took, 800ms);  // a bell occupies about a second
}

TEST(BellWorker, SampleBellAndPromptStop) {
  std::atomic<int32_t> bells{0};
  const auto start = Clock::now();
  {
    BellWorker worker(bells);
    std::this_thread::sleep_for(30ms);
    bells.store(1);  // the bell-volume hotkey's sample
    std::this_thread::sleep_for(150ms);
  }  // destroyed in the middle of the bell's second
  EXPECT_LT(Clock::now() - start, 600ms);
  EXPECT_EQ(bells.load(), 1);  // stopped before the bell was consumed
}

TEST(BellWorker, ABellRungWhileTheWorkerSleepsIsTaken) {
  TermState st;
  Screen s(st, DefaultPalette);
  BellWorker worker(st.BellCount);
  std::this_thread::sleep_for(300ms);  // long asleep with nothing pending
  s.EmitText("\x07");
  EXPECT_EQ(st.BellCount.load(), 1);
  const auto took = waitFor(st.BellCount, 0, 3000ms);
  EXPECT_EQ(st.BellCount.load(), 0);
  EXPECT_GE(took, 800ms);  // still a second per bell
}

TEST(BellWorker, NeverGoesBelowZero) {
  std::atomic<int32_t> bells{2};
  BellWorker worker(bells);
  std::this_thread::sleep_for(50ms);
  bells.store(0);  // a reset while the worker waits out a bell
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(bells.load(), 0);
}

}  // namespace
