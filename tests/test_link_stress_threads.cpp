// SPDX-License-Identifier: MIT
// The whole link under random timing against a pseudo-terminal board that
// records what it receives: connect, traffic both ways, and a reset, a
// disconnect with a new connect, or an unplug with the automatic reconnect at
// random points, with fixed seeds. Afterwards every record the board
// received is whole or cut only where the queue was cut, nothing came twice
// or out of order, and no write that began after a cut carried a record
// queued before it. SKELBO_LONG=1 runs 500 cycles per seed instead of 50.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "forwarding_port.h"
#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/reconnect.h"
#include "serial/serial_worker.h"

namespace {

// The termios port, with each write noted together with the number of cuts
// the test had finished when the write began. On request the next write
// first waits, as one on a slow line does.
class RecordingPort : public ForwardingPort {
 public:
  explicit RecordingPort(std::atomic<int>& cuts) : cuts_(cuts) {}
  struct WriteNote {
    int cutsBefore;
    std::string bytes;
  };
  std::atomic<int> slowNextMs{0};
  std::atomic<bool> inSlow{false};
  std::vector<WriteNote> Notes() {
    std::lock_guard<std::mutex> g(m_);
    return notes_;
  }

  IoResult Write(const uint8_t* buf, int32_t count) override {
    const int before = cuts_.load(std::memory_order_acquire);
    // A write the test asked to wait for a slow line, longer than the pause
    // handshake waits for the worker.
    if (const int d = slowNextMs.exchange(0)) {
      inSlow.store(true);
      SleepMs(d);
      inSlow.store(false);
    }
    IoResult r = real_->Write(buf, count);
    if (r.count > 0) {
      std::lock_guard<std::mutex> g(m_);
      notes_.push_back({before, std::string(reinterpret_cast<const char*>(buf), size_t(r.count))});
    }
    return r;
  }
  bool WaitForIo(int timeoutMs, WakeSignal& wake, bool forWrite) override {
    return real_->WaitForIo(timeoutMs, wake, forWrite);
  }

 private:
  std::atomic<int>& cuts_;
  std::mutex m_;
  std::vector<WriteNote> notes_;
};

// The board: reads everything from its side into `received`, and sends
// numbered records "{nnnnnnnn}" while `talk` is on.
class Board {
 public:
  Board(std::unique_ptr<PtyPair> pty, std::string& received, std::mutex& m, uint32_t& sentCount)
      : pty_(std::move(pty)), received_(received), m_(m), sentCount_(sentCount) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Board() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  PtyPair& pty() { return *pty_; }
  std::atomic<bool> talk{false};

 private:
  void Run() {
    char buf[512];
    int turn = 0;
    while (!stop_.load()) {
      pollfd p{pty_->masterFd(), POLLIN, 0};
      if (poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(pty_->masterFd(), buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> g(m_);
          received_.append(buf, size_t(n));
        }
      }
      if (talk.load() && ++turn % 3 == 0) {
        char rec[16];
        std::snprintf(rec, sizeof rec, "{%08u}", unsigned(sentCount_++));
        // Never waits: while nobody reads, a full buffer drops the record.
        [[maybe_unused]] const ssize_t w = ::write(pty_->masterFd(), rec, 10);
      }
    }
  }

  std::unique_ptr<PtyPair> pty_;
  std::string& received_;
  std::mutex& m_;
  uint32_t& sentCount_;  // board thread only while it runs
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Records "[eeee.ssssss]": the epoch (cuts before it was queued) and a
// sequence number counting every record queued.
constexpr size_t kRecordSize = 13;

bool Digits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Whether `t` (a token after '[') is a prefix of "eeee.ssssss]".
bool PrefixOfRecord(const std::string& t) {
  static const std::string form = "9999.999999]";
  if (t.size() > form.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (form[i] == '9' ? (t[i] < '0' || t[i] > '9') : t[i] != form[i]) return false;
  }
  return true;
}

class LinkStress : public ::testing::TestWithParam<unsigned> {};

TEST_P(LinkStress, CutsAtRandomPointsNeverSendStaleDuplicatedOrReorderedBytes) {
  const int cycles = std::getenv("SKELBO_LONG") && std::string(std::getenv("SKELBO_LONG")) == "1" ? 500 : 50;
  std::mt19937 rng(GetParam());
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };

  std::atomic<int> cuts{0};
  auto link = std::make_unique<Link>();
  auto recording = std::make_unique<RecordingPort>(cuts);
  RecordingPort* port = recording.get();
  Connection conn(*link, std::move(recording));
  SerialWorker worker(*link, conn.Port());
  Reconnector reconnector(*link, conn);
  reconnector.SetEnabled(true);

  std::mutex m;
  std::string received;
  uint32_t boardCount = 0;
  const std::string link_path =
      testing::TempDir() + "skelbo_stress_port_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam());
  auto pointLinkAt = [&](const std::string& target) {
    std::error_code ec;
    std::filesystem::remove(link_path, ec);
    std::filesystem::create_symlink(target, link_path);
  };
  auto newBoard = [&] {
    auto pty = std::make_unique<PtyPair>();
    EXPECT_TRUE(pty->ok());
    pointLinkAt(pty->slavePath());
    return std::make_unique<Board>(std::move(pty), received, m, boardCount);
  };
  auto board = newBoard();
  // A worker that has not begun a pass yet counts as stuck.
  ASSERT_TRUE(WaitFor([&] { return ElapsedMs(link->SerialLoopTime.load()) < 100; }));
  conn.ConnectTo(link_path, 115200, "8-N-1");
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);

  uint32_t seq = 0;
  std::vector<bool> strict(1, true);  // strict[k]: cut k was confirmed by the worker
  int64_t lastRx = -1;
  std::string rxCarry;
  auto drainRx = [&] {
    uint8_t b;
    while (link->PopRx(b)) {
      const char c = char(b);
      if (c == '{') {
        rxCarry.clear();
      } else if (c == '}') {
        if (rxCarry.size() == 8) {
          const int64_t n = std::stoll(rxCarry);
          EXPECT_GT(n, lastRx) << "a received record came twice or out of order";
          lastRx = n;
        }
        rxCarry.clear();
      } else {
        rxCarry.push_back(c);
      }
    }
  };
  auto queueSome = [&] {
    const int records = 1 + pick(12);
    std::string s;
    for (int i = 0; i < records && s.size() + kRecordSize <= 255; ++i) {
      char rec[16];
      std::snprintf(rec, sizeof rec, "[%04d.%06u]", cuts.load() % 10000, unsigned(seq++ % 1000000));
      s += rec;
    }
    link->QueueTx(s);  // a refused string is simply not sent
  };
  auto finishCut = [&](bool confirmed) {
    std::array<int32_t, 4> d{};
    const int32_t code = link->TakeError(d);
    strict.push_back(confirmed && code != kErrBusy);
    cuts.fetch_add(1, std::memory_order_release);
  };

  for (int cycle = 0; cycle < cycles; ++cycle) {
    board->talk = pick(2) == 0;
    for (int i = pick(6); i > 0; --i) {
      queueSome();
      if (pick(3) == 0) SleepMs(pick(4));
      drainRx();
    }
    const int op = pick(4);
    if (op != 0 && pick(8) == 0) {
      // The cut comes while the worker is inside a write that outlasts the
      // handshake.
      port->slowNextMs = 330;
      queueSome();
      if (!WaitFor([&] { return port->inSlow.load(); }, 1000)) port->slowNextMs = 0;
    }
    switch (op) {
      case 0:  // traffic only
        SleepMs(pick(10));
        break;
      case 1:  // a full reset's flush
        finishCut(link->FlushRings());
        break;
      case 2: {  // disconnect, then connect again
        conn.ClosePort();
        finishCut(true);
        if (pick(2)) SleepMs(pick(20));
        // On a loaded machine the worker may answer late: then the connect
        // reports it busy and is tried again.
        for (int attempt = 0; attempt < 5 && link->ConnState.load() != LinkState::Online; ++attempt) {
          ASSERT_TRUE(WaitFor([&] { return ElapsedMs(link->SerialLoopTime.load()) <= 100; }));
          conn.ConnectTo(link_path, 115200, "8-N-1");
        }
        ASSERT_EQ(link->ConnState.load(), LinkState::Online) << "cycle " << cycle;
        break;
      }
      case 3: {  // unplug, then the automatic reconnect
        board->Stop();
        board->pty().closeMaster();
        ASSERT_TRUE(WaitFor([&] { return link->ConnState.load() == LinkState::Offline; }, 5000)) << "cycle " << cycle;
        ASSERT_TRUE(reconnector.DeviceLost());
        board = newBoard();
        Reconnector::Outcome o = Reconnector::Outcome::Waiting;
        ASSERT_TRUE(WaitFor([&] { return (o = reconnector.Check()) == Reconnector::Outcome::Reconnected; }, 5000))
            << "cycle " << cycle;
        finishCut(true);
        break;
      }
    }
    drainRx();
  }

  // Let the last bytes arrive, then stop.
  for (int i = 0; i < 3; ++i) queueSome();
  ASSERT_TRUE(WaitFor([&] { return link->TxWaiting() == 0; }, 5000));
  SleepMs(100);
  board->talk = false;
  conn.ClosePort();
  SleepMs(50);
  board->Stop();
  worker.Stop();
  drainRx();
  std::error_code ec;
  std::filesystem::remove(link_path, ec);

  // The board's stream: whole records in rising order; a cut-off record
  // only where an epoch ends.
  std::lock_guard<std::mutex> g(m);
  ASSERT_FALSE(received.empty());
  ASSERT_EQ(received[0], '[') << "bytes before the first record";
  int lastEpoch = -1;
  int64_t lastSeq = -1;
  bool pendingPartial = false;
  int partialEpochFloor = -1;
  size_t records = 0;
  size_t pos = 1;
  while (pos <= received.size()) {
    size_t next = received.find('[', pos);
    if (next == std::string::npos) next = received.size();
    const std::string t = received.substr(pos, next - pos);
    pos = next + 1;
    const bool whole = t.size() == kRecordSize - 1 && PrefixOfRecord(t);
    if (!whole) {
      ASSERT_TRUE(PrefixOfRecord(t)) << "bytes that were never queued: \"" << t << "\"";
      pendingPartial = true;
      partialEpochFloor = lastEpoch;
      continue;
    }
    const int epoch = std::stoi(t.substr(0, 4));
    const int64_t s = std::stoll(t.substr(5, 6));
    EXPECT_GT(s, lastSeq) << "a record came twice or out of order";
    EXPECT_GE(epoch, lastEpoch);
    if (pendingPartial) {
      EXPECT_GT(epoch, partialEpochFloor) << "a record was cut off where the queue was not cut";
      pendingPartial = false;
    }
    lastEpoch = epoch;
    lastSeq = s;
    ++records;
  }
  EXPECT_GT(records, size_t(cycles));

  // No write that began after a confirmed cut carried a record from before it.
  int checked = 0;
  for (const auto& note : port->Notes()) {
    if (!strict[size_t(note.cutsBefore)]) continue;
    ++checked;
    for (size_t i = note.bytes.find('['); i != std::string::npos; i = note.bytes.find('[', i + 1)) {
      if (!Digits(note.bytes, i + 1, 4)) continue;
      const int epoch = std::stoi(note.bytes.substr(i + 1, 4));
      ASSERT_GE(epoch, note.cutsBefore) << "a stale record was written after cut " << note.cutsBefore;
    }
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LinkStress, ::testing::Values(11u, 23u));

}  // namespace
