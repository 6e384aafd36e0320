// SPDX-License-Identifier: MIT
// Graphics command lines per second through the whole receive road: RxRing ->
// receive pump -> escape interpreter -> graphics interpreter -> drawing on the
// layer, with the two layers composed once per 16 KiB of input, as a frame.
// Three streams: PLOT lines, 100-pixel LINE lines, and a mix of PLOT, LINE,
// INK, SCROLL and FILL (inside small boxes). As in the receive-path benchmark
// the rate counts this thread's CPU time, since the machine is shared.
#include "bench_main.h"
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <string>

#include "render/compose.h"
#include "render/terminal_view.h"
#include "terminal/terminal.h"
#include "serial/clock.h"

namespace {

constexpr size_t kStreamBytes = 2 << 20;
constexpr size_t kFrameBytes = 16 * 1024;

struct Stream {
  std::string bytes;
  size_t lines = 0;
};

std::string Cmd(const std::string& text) { return "\x10" + text + "\r\n"; }

Stream PlotLines() {
  std::mt19937 rng(1);
  Stream s;
  while (s.bytes.size() < kStreamBytes) {
    s.bytes += Cmd("PLOT " + std::to_string(rng() % 640) + "," + std::to_string(rng() % 384));
    ++s.lines;
  }
  return s;
}

// A line of 100 pixels in one of eight directions.
std::string Line100(std::mt19937& rng) {
  static const int dirs[8][2] = {{100, 0}, {-100, 0}, {0, 100}, {0, -100}, {71, 71}, {-71, 71}, {71, -71}, {-71, -71}};
  const int* d = dirs[rng() % 8];
  const int x = 100 + int(rng() % 440), y = 100 + int(rng() % 184);
  return Cmd("LINE " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + d[0]) + "," +
             std::to_string(y + d[1]));
}

Stream LineLines() {
  std::mt19937 rng(2);
  Stream s;
  while (s.bytes.size() < kStreamBytes) {
    s.bytes += Line100(rng);
    ++s.lines;
  }
  return s;
}

Stream MixedLines() {
  std::mt19937 rng(3);
  Stream s;
  while (s.bytes.size() < kStreamBytes) {
    const unsigned pick = rng() % 20;
    if (pick < 12) {
      s.bytes += Cmd("PLOT " + std::to_string(rng() % 640) + "," + std::to_string(rng() % 384));
      ++s.lines;
    } else if (pick < 16) {
      s.bytes += Line100(rng);
      ++s.lines;
    } else if (pick == 16) {
      s.bytes += Cmd("INK " + std::to_string(rng() % 256) + "," + std::to_string(rng() % 256) + ",255,1");
      ++s.lines;
    } else if (pick == 17) {
      const int x = int(rng() % 540), y = int(rng() % 284);
      s.bytes += Cmd("SCROLL " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + 99) + "," +
                     std::to_string(y + 99) + ",0,-1");
      ++s.lines;
    } else {
      // A 20-pixel box in the pen colour, filled.
      const int x = int(rng() % 600), y = int(rng() % 344);
      auto pt = [](int a, int b) { return std::to_string(a) + "," + std::to_string(b); };
      s.bytes += Cmd("LINE " + pt(x, y) + "," + pt(x + 20, y));
      s.bytes += Cmd("DRAWTO " + pt(x + 20, y + 20));
      s.bytes += Cmd("DRAWTO " + pt(x, y + 20));
      s.bytes += Cmd("DRAWTO " + pt(x, y));
      s.bytes += Cmd("FILL " + pt(x + 10, y + 10));
      s.lines += 5;
    }
  }
  return s;
}

const Stream& StreamOf(int which) {
  static const Stream streams[] = {PlotLines(), LineLines(), MixedLines()};
  return streams[which];
}

const char* const kNames[] = {"plot", "line100", "mixed"};
const double kTargets[] = {200000, 50000, 0};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_GraphicsRoad(benchmark::State& state) {
  const int which = int(state.range(0));
  const Stream& s = StreamOf(which);
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.bytes.data());
  Terminal t;
  TerminalView view(t);
  t.ClearScreen();
  QImage composed;
  const double start = CpuSeconds();
  for (auto _ : state) {
    t.gfx.Clear();
    for (size_t pos = 0; pos < s.bytes.size(); pos += kFrameBytes) {
      const size_t n = std::min(kFrameBytes, s.bytes.size() - pos);
      t.link.PushRx(bytes + pos, int32_t(n));
      while (!t.link.RxEmpty()) t.pump.ByteLoop(TickMs());
      ComposeLayers(view.screenView.render(), view.gfxImage(), composed);
      benchmark::DoNotOptimize(composed.constBits());
    }
  }
  const double secs = CpuSeconds() - start;
  for (int r = 1; r <= kRows; ++r) {
    if (t.screen.gridRow(r) != std::string(kCols, ' ')) {
      state.SkipWithError("a command line was refused and shown as text");
      return;
    }
  }
  const double rate = double(s.lines) * double(state.iterations()) / secs;
  state.counters["lines_per_s"] = rate;
  state.counters["MB_per_s"] = double(s.bytes.size()) * double(state.iterations()) / secs / 1e6;
  if (kTargets[which] > 0) state.counters["target_met"] = rate >= kTargets[which] ? 1 : 0;
  state.SetLabel(kNames[which]);
}
BENCHMARK(BM_GraphicsRoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
