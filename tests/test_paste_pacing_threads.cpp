// SPDX-License-Identifier: MIT
// A pasted BASIC listing against a simulated board on a pseudo-terminal. The
// board echoes every character and answers each CR with CR LF only after a
// short think; it notes any byte of the next line that arrives before that
// echo (the think is kept well inside the paste's 180 ms patience, so a
// loaded machine does not make it look silent). A test-only pump thread stands in for the serial worker (it hands
// the received bytes to Link::Received, which counts the line feeds down in PasteCrCount).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "transfer/paste.h"
#include "transfer_line.h"

namespace {

class EchoBoard {
 public:
  explicit EchoBoard(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }
  ~EchoBoard() {
    stop();
    if (fd_ >= 0) ::close(fd_);
  }
  // Read after the board has been stopped (the join orders it).
  std::string received;
  int overruns = 0;  // bytes of a line that came before the previous line's echo
  int lines = 0;
  std::atomic<uint64_t> sequenceSentAt{0};

  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void put(std::string_view s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
      if (n > 0) done += size_t(n);
      else SleepMs(1);
    }
  }
  void run() {
    uint64_t echoAt = 0;  // a CR LF is due at this time
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
        char buf[512];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
          received.push_back(buf[i]);
          if (echoAt != 0) ++overruns;
          if (buf[i] == '\r') echoAt = TickMs() + 10;  // the board thinks about the line
          else put(std::string_view(&buf[i], 1));
        }
      }
      if (echoAt != 0 && TickMs() >= echoAt) {
        put("\r\n");
        echoAt = 0;
        if (++lines == 20) {
          // The board colours its output: the paste drops to one byte a tick.
          sequenceSentAt.store(TickMs());
          put("\x1b[0m");
        }
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Listing() {
  std::string s;
  for (int n = 10; n <= 400; n += 10) {
    std::string line = std::to_string(n) + " PRINT \"";
    line += std::string(size_t(n % 3 == 0 ? 110 : 30), char('A' + (n / 10) % 26));
    s += line + "\"  \r\n";  // trailing blanks go
  }
  return s;
}

struct TickLog {
  uint64_t at;
  int32_t sent;  // bytes queued on this tick
};

// Runs the paste to its end on this thread, as the transfer timer would. Escape
// sequences seen in the received data stamp lastSeqTime, as the escape
// interpreter does.
std::vector<TickLog> RunPaste(Link& link, PasteEngine& paste, TermState& st, int32_t baud) {
  std::vector<TickLog> log;
  int interval = PasteEngine::kIdleIntervalMs;
  uint64_t lastSeqTime = 0;
  const uint64_t start = TickMs();
  while (ElapsedMs(start) < 60000) {
    uint8_t b;
    while (link.PopRx(b)) {
      if (b == 0x1b) lastSeqTime = TickMs();
    }
    const int32_t before = st.PastePos;
    interval = paste.Tick(interval, lastSeqTime, baud);
    if (st.PastePos == 0) break;
    log.push_back({TickMs(), st.PastePos - std::max(before, 1)});
    SleepMs(interval);
  }
  return log;
}

class PastePacing : public ::testing::TestWithParam<int32_t> {};

TEST_P(PastePacing, ListingArrivesIntactAndPaced) {
  const int32_t baud = GetParam();
  const size_t burst = baud > 120000 ? 40 : 80;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  auto link = std::make_unique<Link>();
  link->ConnState = LinkState::Online;
  TermState st;
  PasteEngine paste(st, *link);
  LinePump pump(*link, pty.masterFd());
  pump.start();
  EchoBoard board(pty.slavePath());

  std::string expected = Listing();
  PreparePaste(expected, true, false);
  ASSERT_TRUE(paste.StartPaste(Listing()));
  const uint64_t started = TickMs();
  const auto ticks = RunPaste(*link, paste, st, baud);
  SleepMs(100);
  board.stop();
  pump.stop();

  EXPECT_EQ(board.received, expected);
  EXPECT_EQ(board.overruns, 0);
  EXPECT_EQ(board.lines, 40);
  EXPECT_GE(paste.PasteLastTime, paste.PasteStartTime);

  int fullBursts = 0;
  const uint64_t seqAt = board.sequenceSentAt.load();
  ASSERT_NE(seqAt, 0u);
  for (const auto& t : ticks) {
    EXPECT_LE(t.sent, int32_t(burst));
    if (t.sent == int32_t(burst)) ++fullBursts;
    // One byte a tick during the paste's first second...
    if (t.at < started + 900) {
      EXPECT_LE(t.sent, 1) << t.at - started;
    }
    // ...and for a second after the board's escape sequence.
    if (t.at > seqAt + 100 && t.at < seqAt + 900) {
      EXPECT_LE(t.sent, 1) << t.at - seqAt;
    }
  }
  EXPECT_GT(fullBursts, 5);
  std::printf("[ figures  ] %d baud: %zu bytes, 40 lines in %lld ms, %d full bursts of %zu\n", int(baud),
              expected.size(), (long long)(paste.PasteLastTime - paste.PasteStartTime), fullBursts, burst);
}

INSTANTIATE_TEST_SUITE_P(Baud, PastePacing, ::testing::Values(38400, 230400));

}  // namespace
