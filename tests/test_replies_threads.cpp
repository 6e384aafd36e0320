// SPDX-License-Identifier: MIT
// The terminal's replies reach a real peer: a pseudo-terminal plays the
// board, the real port, serial worker, receive pump and interpreters answer.
#include <gtest/gtest.h>


#include "terminal/terminal.h"
#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/serial_worker.h"

namespace {

struct Online : ::testing::Test {
  PtyPair board;
  std::unique_ptr<Terminal> t = std::make_unique<Terminal>();
  std::unique_ptr<Connection> conn;
  std::unique_ptr<SerialWorker> worker;

  void SetUp() override {
    ASSERT_TRUE(board.ok());
    t->setCellSize(8, 16);
    t->ClearScreen();
    conn = std::make_unique<Connection>(t->link);
    conn->showMessage = [](const std::string& text) { ADD_FAILURE() << text; };
    worker = std::make_unique<SerialWorker>(t->link, conn->Port());
    conn->OpenPort(board.slavePath(), 115200, 8, 0, 1);
    ASSERT_EQ(t->link.ConnState.load(), LinkState::Online);
  }
  void TearDown() override {
    if (conn) conn->ClosePort();
    worker.reset();
  }
  // Run receive-pump ticks until the board has heard `count` bytes back.
  std::string exchange(const std::string& fromBoard, size_t count, int64_t limitMs = 3000) {
    board.write(fromBoard);
    std::string heard;
    const uint64_t start = TickMs();
    while (heard.size() < count && ElapsedMs(start) < limitMs) {
      t->pump.ByteLoop(TickMs());
      heard += board.read(count - heard.size(), std::chrono::milliseconds(15));
    }
    return heard;
  }
};

TEST_F(Online, EnqIsAnsweredWithAckAndNotShown) {
  EXPECT_EQ(exchange("a\x05" "b", 1), "\x06");
  EXPECT_EQ(t->screen.gridRow(1).substr(0, 3), "ab ");
}

TEST_F(Online, CursorAndSizeReportsReachTheBoard) {
  EXPECT_EQ(exchange("\x1b[5;12H\x1b[6n", 7), "\x1b[5;12R");
  EXPECT_EQ(exchange("\x10?\r", 9), "640, 384\r");
}

TEST_F(Online, NothingAnswersWhilePasting) {
  t->st.PastePos = 1;
  EXPECT_EQ(exchange("\x05\x1b[6n", 1, 300), "");
  t->st.PastePos = 0;
}

}  // namespace

namespace {

// No worker drains the queue: each reply the board waits for is refused
// after its wait and counted, none is half queued.
TEST(RepliesRefused, AFullQueueCountsEachDroppedReply) {
  auto t = std::make_unique<Terminal>();
  t->setCellSize(8, 16);
  t->ClearScreen();
  t->link.ConnState = LinkState::Online;
  ASSERT_TRUE(t->link.QueueTx(std::string(100, 'x')));
  const std::string asks = "\x05\x1b[6n\x10?\r";  // ENQ, cursor report, size report
  t->link.PushRx(reinterpret_cast<const uint8_t*>(asks.data()), int32_t(asks.size()));
  const uint64_t start = TickMs();
  while (!t->link.RxEmpty() && ElapsedMs(start) < 5000) t->pump.ByteLoop(TickMs());
  EXPECT_EQ(t->link.TxDropped.load(), 3);
  EXPECT_EQ(t->link.TxWaiting(), 100);
}

}  // namespace
