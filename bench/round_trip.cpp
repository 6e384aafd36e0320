// SPDX-License-Identifier: MIT
// The time from the board sending ESC[6n to the cursor report arriving back
// at the board, through the whole road: pseudo-terminal, termios port, serial
// worker, RxRing, receive pump, escape interpreter, QueueTx, TxRing, worker,
// port. The board waits a few milliseconds between probes, as between a
// user's keys, so every probe finds the worker idle in its wait.
#include "bench_main.h"
#include "bench_road.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_RoundTrip(benchmark::State& state) {
  BoardPty board;
  Road road(board.slavePath());
  if (!road.online()) {
    state.SkipWithError("the pseudo-terminal did not open");
    return;
  }

  std::mutex m;
  std::condition_variable cv;
  int asked = 0;                // probes asked for by the benchmark loop
  std::atomic<int> answered{0};  // probes answered, seen by the board
  std::atomic<bool> quit{false};
  std::vector<double> micros;

  std::thread boardThread([&] {
    std::mt19937 rng(7);
    int sent = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return quit.load() || asked > sent; });
        if (quit.load()) return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 6000));
      const auto start = std::chrono::steady_clock::now();
      board.writeAll("\x1b[6n", 4);
      // The report ends in "R".
      bool gotR = false;
      while (!gotR && !quit.load()) {
        pollfd p{board.fd(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        const ssize_t n = ::read(board.fd(), buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) gotR |= buf[i] == 'R';
      }
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      {
        std::lock_guard<std::mutex> lock(m);
        micros.push_back(us);
      }
      ++sent;
      answered.store(sent);
      road.poke();
    }
  });

  for (auto _ : state) {
    int want;
    {
      std::lock_guard<std::mutex> lock(m);
      want = ++asked;
    }
    cv.notify_one();
    road.runUntil([&] { return answered.load() >= want; });
    std::lock_guard<std::mutex> lock(m);
    state.SetIterationTime(micros.back() / 1e6);
  }
  quit.store(true);
  cv.notify_one();
  boardThread.join();

  state.counters["p50_us"] = Percentile(micros, 0.5);
  state.counters["p90_us"] = Percentile(micros, 0.9);
  state.counters["max_us"] = Percentile(micros, 1.0);
  state.counters["target_met"] = Percentile(micros, 0.5) <= 1000 && Percentile(micros, 0.9) <= 3000 ? 1 : 0;
}
BENCHMARK(BM_RoundTrip)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
