// SPDX-License-Identifier: MIT
// Bytes per second through the whole receive road: RxRing -> receive pump ->
// escape interpreter -> graphics stage -> EmitChar -> rendered pixels, one
// frame rendered per 16 KiB of input, for three generated streams. The same
// streams go through libvterm's parser and screen model (no pixels) when it
// is there, each right after ours so both see the same machine, and each
// stream's Skelbo/libvterm ratio is reported as a counter.
#include "bench_main.h"
#include "listing.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "render/terminal_view.h"
#include "terminal/terminal.h"
#include "engine/xterm_screen.h"
#include "serial/clock.h"

#ifdef SKELBO_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr size_t kStreamBytes = 1 << 20;
constexpr size_t kFrameBytes = 16 * 1024;

// A BASIC program listing: 80-column lines ending in CR LF, so every line
// wraps to the pending column and the screen scrolls once per line.
std::string basicListing() { return BasicListing(kStreamBytes); }

// Colour-dense output: an SGR every few characters and a cursor positioning
// now and then, as a full-screen menu or a coloured game board would send.
std::string colourDense() {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  std::string out;
  out.reserve(kStreamBytes + 100);
  while (out.size() < kStreamBytes) {
    switch (pick(8)) {
      case 0:
        out += "\x1b[0m";
        break;
      case 1:
        out += "\x1b[1;3" + std::to_string(pick(8)) + "m";
        break;
      case 2:
        out += "\x1b[3" + std::to_string(pick(8)) + ";4" + std::to_string(pick(8)) + "m";
        break;
      case 3:
        out += pick(2) ? "\x1b[2m" : "\x1b[7m";
        break;
      case 4:
        out += "\x1b[22;27;39;49m";
        break;
      case 5:
        out += "\x1b[" + std::to_string(1 + pick(24)) + ";" + std::to_string(1 + pick(80)) + "H";
        break;
      default:
        out += "\x1b[9" + std::to_string(pick(8)) + "m";
        break;
    }
    const int len = 2 + pick(5);
    for (int i = 0; i < len; ++i) out += char('A' + pick(26));
  }
  return out;
}

// Short lines: 8 bytes and CR LF, a scroll every ten bytes.
std::string shortLines() {
  std::string out;
  out.reserve(kStreamBytes + 16);
  unsigned v = 0;
  while (out.size() < kStreamBytes) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "X=%06u\r\n", v++ % 1000000u);
    out += buf;
  }
  return out;
}

// UTF-8-heavy text as a Linux console shows it: accented Latin, Greek,
// Cyrillic, CJK (two cells each), combining marks, box drawing, with a
// colour now and then and CR LF line ends.
std::string utf8Heavy() {
  std::mt19937 rng(777);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  static const char* const words[] = {
      "caf\xc3\xa9", "na\xc3\xafve", "\xce\xb1\xce\xb2\xce\xb3", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xed\x95\x9c\xea\xb5\xad", "e\xcc\x81", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\xbc",
      "\xe2\x82\xac" "10", "plain", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", "\xc3\x85ngstr\xc3\xb6m"};
  std::string out;
  out.reserve(kStreamBytes + 100);
  int col = 0;
  while (out.size() < kStreamBytes) {
    if (pick(16) == 0) out += "\x1b[3" + std::to_string(pick(8)) + "m";
    const char* w = words[pick(12)];
    out += w;
    out += ' ';
    col += 6;
    if (col > 60) {
      out += "\x1b[0m\r\n";
      col = 0;
    }
  }
  return out;
}

const std::string& stream(int which) {
  static const std::string streams[] = {basicListing(), colourDense(), shortLines(), utf8Heavy()};
  return streams[which];
}

const char* const kStreamNames[] = {"basic_listing", "colour_dense", "short_lines", "utf8_heavy"};

// The machine is shared with builds; the rates count this thread's CPU time,
// the "one core" of the target, not the wall clock.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Pushes the stream into RxRing a frame's worth at a time, lets the pump's
// byte loop drain it, and renders a frame.
void feedSkelbo(TerminalView& view, const std::string& data) {
  Terminal& t = view.terminal();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t pos = 0; pos < data.size(); pos += kFrameBytes) {
    const size_t n = std::min(kFrameBytes, data.size() - pos);
    t.link.PushRx(bytes + pos, int32_t(n));
    while (!t.link.RxEmpty()) t.pump.ByteLoop(TickMs());
    benchmark::DoNotOptimize(view.screenView.render().constBits());
  }
}

#ifdef SKELBO_HAVE_VTERM
struct VTermBox {
  explicit VTermBox(bool utf8 = false) {
    vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~VTermBox() { vterm_free(vt); }
  void feed(const std::string& data) {
    for (size_t pos = 0; pos < data.size(); pos += kFrameBytes) {
      const size_t n = std::min(kFrameBytes, data.size() - pos);
      vterm_input_write(vt, data.data() + pos, n);
    }
  }
  VTerm* vt;
  VTermScreen* screen;
};

void BM_Libvterm(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::string& data = stream(which);
  VTermBox box;
  const double start = cpuSeconds();
  for (auto _ : state) box.feed(data);
  const double secs = cpuSeconds() - start;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["MB_per_s"] = double(state.iterations()) * double(data.size()) / secs / 1e6;
  state.SetLabel(kStreamNames[which]);
}
BENCHMARK(BM_Libvterm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

void BM_ReceivePath(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::string& data = stream(which);
  Terminal t;
  TerminalView view(t);
  t.ClearScreen();
#ifdef SKELBO_HAVE_VTERM
  // libvterm takes the same stream right after each of ours, so that both
  // see the same machine: a shared machine's speed drifts over seconds.
  VTermBox box;
  double vtermSecs = 0;
#endif
  double secs = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    feedSkelbo(view, data);
    secs += cpuSeconds() - t0;
#ifdef SKELBO_HAVE_VTERM
    state.PauseTiming();
    const double t1 = cpuSeconds();
    box.feed(data);
    vtermSecs += cpuSeconds() - t1;
    state.ResumeTiming();
#endif
  }
  const double bytes = double(state.iterations()) * double(data.size());
  const double rate = bytes / secs;
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["MB_per_s"] = rate / 1e6;
  state.counters["target_met"] = rate >= 12e6 ? 1 : 0;
#ifdef SKELBO_HAVE_VTERM
  const double vterm = bytes / vtermSecs;
  state.counters["libvterm_MB_per_s"] = vterm / 1e6;
  state.counters["ratio_vs_libvterm"] = rate / vterm;
#endif
  state.SetLabel(kStreamNames[which]);
}
BENCHMARK(BM_ReceivePath)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The xterm emulation's screen model on the same streams and a UTF-8-heavy
// one, in the same 16 KiB pieces, against libvterm in UTF-8 mode (both parse
// and keep a cell grid; neither renders here).
void BM_XtermScreen(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::string& data = stream(which);
  XtermInputModes modes;
  XtermScreen x(modes);
  x.reply = [](std::string_view) {};
  x.title = [](std::string) {};
  x.scrolledOff = [](const XtermCell* cells, int, bool) { benchmark::DoNotOptimize(cells); };
#ifdef SKELBO_HAVE_VTERM
  VTermBox box(true);
  double vtermSecs = 0;
#endif
  double secs = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    for (size_t pos = 0; pos < data.size(); pos += kFrameBytes) {
      const size_t n = std::min(kFrameBytes, data.size() - pos);
      x.Feed(reinterpret_cast<const uint8_t*>(data.data()) + pos, n);
      benchmark::DoNotOptimize(x.row(0));
      x.clearDirty();
    }
    secs += cpuSeconds() - t0;
#ifdef SKELBO_HAVE_VTERM
    state.PauseTiming();
    const double t1 = cpuSeconds();
    box.feed(data);
    vtermSecs += cpuSeconds() - t1;
    state.ResumeTiming();
#endif
  }
  const double bytes = double(state.iterations()) * double(data.size());
  const double rate = bytes / secs;
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["MB_per_s"] = rate / 1e6;
#ifdef SKELBO_HAVE_VTERM
  const double vterm = bytes / vtermSecs;
  state.counters["libvterm_MB_per_s"] = vterm / 1e6;
  state.counters["ratio_vs_libvterm"] = rate / vterm;
#endif
  state.SetLabel(kStreamNames[which]);
}
BENCHMARK(BM_XtermScreen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Rendering alone: a listing line arrives at the bottom and the screen
// scrolls, then a frame is rendered. Every row moves, so nearly every cell
// is painted again from the glyph cache.
void BM_ScrollAndRenderFrame(benchmark::State& state) {
  Terminal t;
  TerminalView view(t);
  t.ClearScreen();
  const std::string listing = basicListing().substr(0, 82 * 64);
  t.screen.SetCursor(1, kRows);
  t.screen.EmitText(listing.substr(0, 82 * 30));
  view.screenView.render();
  size_t line = 0;
  for (auto _ : state) {
    t.screen.EmitText(std::string_view(listing).substr(82 * (line++ % 64), 82));
    benchmark::DoNotOptimize(view.screenView.render().constBits());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScrollAndRenderFrame);

// The history's share of the road: the listing stream (one scroll per line)
// through a terminal with the history off and one with it on at its default
// 10,000 lines, alternating so both see the same machine load.
void BM_HistoryCost(benchmark::State& state) {
  const std::string& data = stream(0);
  Terminal off;
  Terminal on;
  TerminalView offView(off);
  TerminalView onView(on);
  off.history.setCapacity(0);
  on.history.setCapacity(History::kDefaultLines);
  off.ClearScreen();
  on.ClearScreen();
  double offSecs = 0, onSecs = 0;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    feedSkelbo(offView, data);
    double t1 = cpuSeconds();
    feedSkelbo(onView, data);
    double t2 = cpuSeconds();
    offSecs += t1 - t0;
    onSecs += t2 - t1;
  }
  const double bytes = double(state.iterations()) * double(data.size());
  state.SetBytesProcessed(int64_t(2 * bytes));
  state.counters["off_MB_per_s"] = bytes / offSecs / 1e6;
  state.counters["on_MB_per_s"] = bytes / onSecs / 1e6;
  state.counters["history_cost_pct"] = (onSecs - offSecs) / offSecs * 100;
  state.counters["history_rows"] = on.history.size();
  state.counters["history_KiB"] = double(on.history.storageBytes()) / 1024;
  state.SetLabel("basic_listing");
}
BENCHMARK(BM_HistoryCost)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
