// SPDX-License-Identifier: MIT
// File transfers at full speed on pseudo-terminals, against lrzsz:
//  - BM_Send/<protocol>: the terminal sends 4 MiB of random bytes to rx -c
//    or rb, through the whole road (termios port, serial worker, rings,
//    receive pump, the transfer engine on its timer and the worker's
//    report that the transmit ring drained);
//  - BM_Receive/<protocol>: the terminal receives 4 MiB from sx or sb;
//  - BM_LrzszPair/<protocol>: the same file between lrzsz's own sender and
//    receiver on two pseudo-terminals, as the yardstick.
// Each reports MiB/s and, for the terminal, the CPU time of its user-interface
// thread per MiB ("ui_cpu_ms_per_MiB").
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <fstream>
#include <random>
#include <thread>

#include "bench_main.h"
#include "bench_road.h"
#include "../tests/lrzsz_peer.h"
#include "transfer/file_transfer.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = 4 << 20;

std::string TempDir() {
  char tmpl[] = "/tmp/skelbo-bench-transfer-XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "/tmp";
}

const std::string& WorkDir() {
  static const std::string dir = [] {
    const std::string d = TempDir();
    BuildNoFlushLibrary(d);
    std::mt19937 gen(42);
    std::string data(kFileSize, '\0');
    for (auto& c : data) c = char(gen() & 0xFF);
    mkdir((d + "/src").c_str(), 0755);
    std::ofstream(d + "/src/data.bin", std::ios::binary).write(data.data(), std::streamsize(data.size()));
    return d;
  }();
  return dir;
}

// lrzsz on the slave side of a pty, in `cwd`; its process ends with the object.
class Lrzsz {
 public:
  Lrzsz(const std::string& command, const std::string& tty, const std::string& cwd) {
    const std::string sh = LrzszCommand(WorkDir(), cwd, command) + " <" + tty + " >" + tty + " 2>/dev/null";
    const char* argv[] = {"/bin/sh", "-c", sh.c_str(), nullptr};
    posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
  }
  ~Lrzsz() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void wait() {
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Case {
  xfer::Protocol protocol;
  const char* sender;    // lrzsz's sender for this protocol
  const char* receiver;  // lrzsz's receiver
};

const Case kCases[] = {
    {xfer::Protocol::Xmodem, "sx -q data.bin", "rx -q -c data.bin"},
    {xfer::Protocol::Xmodem1K, "sx -q -k data.bin", "rx -q -c data.bin"},
    {xfer::Protocol::Ymodem, "sb -q data.bin", "rb -q"},
};

// The terminal's side of one transfer, wired as the window wires it: the
// receive pump hands the engine the line's bytes, one single-shot timer
// steps it.
void RunTerminal(benchmark::State& state, bool sending) {
  const Case& c = kCases[state.range(0)];
  const std::string dir = WorkDir();
  double mib = 0, secs = 0, cpu = 0;
  std::string failure;
  for (auto _ : state) {
    static int run = 0;
    const std::string peer = dir + "/peer" + std::to_string(++run);
    const std::string ours = dir + "/ours" + std::to_string(run);
    mkdir(peer.c_str(), 0755);
    mkdir(ours.c_str(), 0755);
    if (!sending) std::system(("cp " + dir + "/src/data.bin " + peer + "/").c_str());
    BoardPty port, far;
    Road road(port.slavePath());
    Bridge bridge(port.fd(), far.fd());
    Lrzsz lrzsz(sending ? c.receiver : c.sender, far.slavePath(), peer);
    xfer::TransferFiles files;
    xfer::FileTransfer ft(road.t.link, files);
    QTimer step;
    step.setSingleShot(true);
    auto after = [&] {
      if (!ft.OwnsLine()) return;
      const uint64_t now = TickMs(), at = ft.NextStepAt();
      step.start(int(at > now ? std::min<uint64_t>(at - now, 250) : 0));
    };
    QObject::connect(&step, &QTimer::timeout, &road.context, [&] {
      ft.Step(TickMs());
      after();
    });
    // The worker's report that the transmit ring drained steps the engine
    // at once, as in the window.
    road.t.link.onTxDrained = [&] {
      QMetaObject::invokeMethod(
          &road.context,
          [&] {
            ft.Step(TickMs());
            after();
          },
          Qt::QueuedConnection);
    };
    road.t.pump.lineOwner = [&](const uint8_t* d, size_t n) {
      ft.Feed(d, n, TickMs());
      after();
    };
    const double cpu0 = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (sending)
      ft.StartSend(c.protocol, {dir + "/src/data.bin"}, TickMs());
    else
      ft.StartReceive(c.protocol, c.protocol == xfer::Protocol::Ymodem ? ours : ours + "/data.bin", true, TickMs());
    after();
    road.runUntil([&] { return !ft.OwnsLine(); });
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = ThreadCpuMs() - cpu0;
    road.t.pump.lineOwner = nullptr;
    if (!ft.Succeeded()) failure = ft.ResultText();
    lrzsz.wait();
    state.SetIterationTime(secs);
    mib = double(kFileSize) / (1 << 20);
  }
  state.counters["MiB_per_s"] = mib / secs;
  state.counters["ui_cpu_ms_per_MiB"] = cpu / mib;
  if (!failure.empty()) state.SkipWithError(failure.c_str());
}

void BM_Send(benchmark::State& state) { RunTerminal(state, true); }
void BM_Receive(benchmark::State& state) { RunTerminal(state, false); }

// lrzsz's sender and receiver on two bridged pseudo-terminals.
void BM_LrzszPair(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const std::string dir = WorkDir();
  double secs = 0;
  for (auto _ : state) {
    static int run = 0;
    const std::string peer = dir + "/pair" + std::to_string(++run);
    mkdir(peer.c_str(), 0755);
    BoardPty a, b;
    Bridge bridge(a.fd(), b.fd());
    const auto start = std::chrono::steady_clock::now();
    Lrzsz receiver(c.receiver, b.slavePath(), peer);
    Lrzsz sender(c.sender, a.slavePath(), dir + "/src");
    sender.wait();
    receiver.wait();
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(secs);
  }
  state.counters["MiB_per_s"] = double(kFileSize) / (1 << 20) / secs;
}

void Protocols(benchmark::internal::Benchmark* b) {
  b->ArgName("protocol")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_LrzszPair)->Apply(Protocols);
BENCHMARK(BM_Send)->Apply(Protocols);
BENCHMARK(BM_Receive)->Apply(Protocols);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
