// SPDX-License-Identifier: MIT
// A board writing a BASIC listing into a pseudo-terminal, through the whole
// receive road (termios port, serial worker, RxRing, receive pump and its
// wake-up, escape and graphics stages) to the text layer, with frames
// rendered as the window would.
//  - BM_PtyThroughput: 16 MB as fast as the terminal takes it, one frame
//    rendered per 16 ms; reports MB/s and the bytes dropped.
//  - BM_PtyPaced: 1.2 MB/s for 10 s with a frame rendered every tick;
//    reports the bytes dropped.
#include "bench_main.h"
#include "bench_road.h"
#include "listing.h"

#include <thread>

namespace {


// Counts the bytes that reach the text layer: every byte of the listing is
// one the log hook sees.
struct Counted {
  // Counts what reaches the screen through the log hook, which is called
  // while logging is on.
  explicit Counted(Road& road) {
    road.t.st.Logging = true;
    road.t.screen.logChar = [this](uint8_t) { ++bytes; };
  }
  size_t bytes = 0;
};

// Runs until everything arrived, or nothing more arrived for 300 ms.
void RunUntilSettled(Road& road, Counted& counted, size_t total, const std::atomic<bool>& boardDone) {
  size_t lastCount = 0;
  uint64_t lastChange = TickMs();
  QTimer watch;
  watch.start(20);
  road.runUntil([&] {
    if (counted.bytes != lastCount) {
      lastCount = counted.bytes;
      lastChange = TickMs();
    }
    return counted.bytes >= total || (boardDone.load() && road.t.link.RxEmpty() && ElapsedMs(lastChange) > 300);
  });
}

// Runs `write` on a board thread from `start` on, pumps the road until the
// bytes are in or settled, and reports the rate and the bytes dropped.
// Returns the MB/s that arrived.
template <typename Write>
double FeedAndReport(benchmark::State& state, Road& road, Counted& counted, size_t total, Write write) {
  std::atomic<bool> boardDone{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread boardThread([&] {
    write(start);
    boardDone.store(true);
  });
  RunUntilSettled(road, counted, total, boardDone);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  boardThread.join();
  state.SetIterationTime(secs);
  const double rate = double(counted.bytes) / 1e6 / secs;
  state.counters["MB_per_s"] = rate;
  state.counters["dropped"] = double(total - counted.bytes);
  return rate;
}

void BM_PtyThroughput(benchmark::State& state) {
  const size_t total = size_t(16) << 20;
  const std::string data = BasicListing(total);
  for (auto _ : state) {
    BoardPty board;
    Road road(board.slavePath());
    if (!road.online()) {
      state.SkipWithError("the pseudo-terminal did not open");
      return;
    }
    Counted counted(road);
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout, [&] { benchmark::DoNotOptimize(road.view.screenView.render().constBits()); });
    frame.start(16);

    const double rate =
        FeedAndReport(state, road, counted, total, [&](auto) { board.writeAll(data.data(), data.size()); });
    state.counters["target_met"] = (rate >= 5.0 && counted.bytes == total) ? 1 : 0;
  }
  state.SetBytesProcessed(int64_t(total) * int64_t(state.iterations()));
}
BENCHMARK(BM_PtyThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PtyPaced(benchmark::State& state) {
  constexpr double kRate = 1.2e6;
  constexpr int kSeconds = 10;
  constexpr int kStepMs = 5;
  const size_t total = size_t(kRate) * kSeconds;
  const std::string data = BasicListing(total);
  for (auto _ : state) {
    BoardPty board;
    Road* roadPtr = nullptr;
    Road road(board.slavePath(), [&] { benchmark::DoNotOptimize(roadPtr->view.screenView.render().constBits()); });
    roadPtr = &road;
    if (!road.online()) {
      state.SkipWithError("the pseudo-terminal did not open");
      return;
    }
    Counted counted(road);
    FeedAndReport(state, road, counted, total, [&](std::chrono::steady_clock::time_point start) {
      // Writes on a fixed schedule, so a late step catches up.
      const size_t perStep = size_t(kRate * kStepMs / 1000);
      size_t done = 0;
      for (int step = 1; done < total; ++step) {
        const size_t n = std::min(perStep, total - done);
        board.writeAll(data.data() + done, n);
        done += n;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(step * kStepMs));
      }
    });
    state.counters["target_met"] = counted.bytes == total ? 1 : 0;
  }
}
BENCHMARK(BM_PtyPaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
