// SPDX-License-Identifier: MIT
// Soak: a long stream of mixed bytes through the whole receive road of one
// terminal (RxRing -> pump -> escape interpreter -> graphics stage ->
// EmitChar, one rendered frame per 16 KiB), as a board left running for
// hours would send it. Reports throughput and memory: the peak resident size
// (ru_maxrss), and the resident size after the first second against the
// one at the end, which must not grow.
//
// The size is SKELBO_SOAK_MB (MiB, default 1024); SKELBO_SOAK_MB=16 gives a
// quick run.
#include "bench_main.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "render/terminal_view.h"
#include "terminal/terminal.h"
#include "serial/clock.h"

namespace {

constexpr size_t kFrameBytes = 16 * 1024;

long RssKb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A few MiB of what a board sends: listings, coloured status lines, cursor
// work in a scrolling region, graphics, and stretches of line noise, in
// pieces of random length and order. The soak cycles through it at shifting
// offsets, so no two frames are alike.
std::string MixedStream(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  auto pick = [&](int n) { return int(gen() % unsigned(n)); };
  std::string s;
  s.reserve(size + 4096);
  while (s.size() < size) {
    switch (pick(8)) {
      case 0:  // listing lines
        for (int i = 0, n = pick(40); i < n; ++i)
          s += std::to_string(10 * (i + 1)) + " PRINT \"VALUE\";A(" + std::to_string(i) + ");TAB(20);B$:GOTO " +
               std::to_string(pick(1000)) + "\r\n";
        break;
      case 1:  // coloured status text
        for (int i = 0, n = pick(20); i < n; ++i)
          s += "\x1b[" + std::to_string(30 + pick(8)) + ";" + std::to_string(40 + pick(8)) + (pick(2) ? ";1" : "") +
               "mT=" + std::to_string(pick(100000)) + "\x1b[0m \x1b[7m OK \x1b[m\r\n";
        break;
      case 2:  // full-screen cursor work in a region
        s += "\x1b[" + std::to_string(1 + pick(10)) + ";" + std::to_string(12 + pick(12)) + "r";
        for (int i = 0, n = pick(60); i < n; ++i)
          s += "\x1b[" + std::to_string(1 + pick(24)) + ";" + std::to_string(1 + pick(80)) + "H#\x1b[K" +
               (pick(4) == 0 ? "\x1b[2L" : "") + (pick(4) == 0 ? "\x1b[M" : "") + (pick(6) == 0 ? "\x1b[4h*\x1b[4l" : "");
        s += "\x1b[r";
        break;
      case 3:  // graphics
        for (int i = 0, n = pick(10); i < n; ++i) {
          s += "\x10INK " + std::to_string(pick(256)) + "," + std::to_string(pick(256)) + ",255,1\r";
          s += "\x10LINE " + std::to_string(pick(640)) + "," + std::to_string(pick(384)) + "," +
               std::to_string(pick(640)) + "," + std::to_string(pick(384)) + "\r";
          if (pick(5) == 0) s += "\x10" "ARC 10,10," + std::to_string(20 + pick(600)) + ",300,0,180\r";
        }
        if (pick(8) == 0) s += "\x10" "CLEAR 0,0,639,383\r";
        break;
      case 4:  // plain wrapping text
        for (int i = 0, n = pick(2000); i < n; ++i) s += char(32 + pick(95));
        break;
      case 5:  // erase and home now and then
        s += pick(3) == 0 ? "\x1b[2J\x1b[H" : "\x1b[J";
        break;
      default:  // line noise: any byte at all
        for (int i = 0, n = pick(3000); i < n; ++i) s += char(gen() & 0xFF);
        break;
    }
  }
  return s;
}

size_t SoakBytes() {
  const char* env = std::getenv("SKELBO_SOAK_MB");
  const long mb = env ? std::atol(env) : 1024;
  return size_t(mb > 0 ? mb : 1) << 20;
}

void BM_Soak(benchmark::State& state) {
  const size_t total = SoakBytes();
  const std::string stream = MixedStream(8u << 20, 8);
  for (auto _ : state) {
    auto t = std::make_unique<Terminal>();
    auto view = std::make_unique<TerminalView>(*t);
    view->setFont(view->screenView.font(), t->screen.CellWidth(), t->screen.CellHeight());
    t->ClearScreen();
    const uint64_t start = TickMs();
    long rssAfterFirstSecond = 0;
    size_t done = 0, offset = 0;
    uint64_t frames = 0;
    while (done < total) {
      if (offset + kFrameBytes > stream.size()) offset = (offset + 4099) % 65536;
      t->link.PushRx(reinterpret_cast<const uint8_t*>(stream.data() + offset), int32_t(kFrameBytes));
      while (!t->link.RxEmpty()) t->pump.ByteLoop(TickMs());
      // Answers (cursor and size reports) go nowhere.
      t->link.TxTail.store(t->link.TxHead.load());
      benchmark::DoNotOptimize(view->screenView.render());
      ++frames;
      offset += kFrameBytes;
      done += kFrameBytes;
      if (rssAfterFirstSecond == 0 && ElapsedMs(start) >= 1000) rssAfterFirstSecond = RssKb();
    }
    const int64_t ms = std::max<int64_t>(1, ElapsedMs(start));
    const long rssEnd = RssKb();
    if (rssAfterFirstSecond == 0) rssAfterFirstSecond = rssEnd;
    state.counters["MiB"] = double(total >> 20);
    state.counters["MiB_per_s"] = double(total) / 1048576.0 / (double(ms) / 1000.0);
    state.counters["frames"] = double(frames);
    state.counters["maxrss_KiB"] = double(MaxRssKb());
    state.counters["rss_1s_KiB"] = double(rssAfterFirstSecond);
    state.counters["rss_end_KiB"] = double(rssEnd);
    state.counters["rss_growth_KiB"] = double(rssEnd - rssAfterFirstSecond);
  }
  state.SetBytesProcessed(int64_t(total) * int64_t(state.iterations()));
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
