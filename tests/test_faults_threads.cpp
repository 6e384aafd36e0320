// SPDX-License-Identifier: MIT
// Faults and load at the core level, without the window: a pseudo-terminal
// plays the board, the real port, serial worker and connection work the
// program's side, and the test stands in for the window's timers (receive timer:
// status refresh and receive pump, transfer timer: paste or XMODEM, error timer:
// deferred reports). The device vanishes during a burst, a paste and both
// XMODEM directions; a peer floods while the screen is held; the log file
// lands on a full disk; the configuration folder takes no writes.
//
// The flood runs a few seconds here; SKELBO_FLOOD_SECONDS=60 makes it the
// long version.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/terminal_view.h"
#include "engine/status.h"
#include "terminal/terminal.h"
#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/serial_worker.h"
#include "transfer/xmodem.h"
#include "settings/config.h"

namespace {

bool Exists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

// Resident memory of this process in KiB.
long RssKb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// The board's side, run on its own thread.
class Board {
 public:
  ~Board() { join(); }
  template <class F>
  void run(F f) {
    thread_ = std::thread(std::move(f));
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    term = std::make_unique<Terminal>();
    view = std::make_unique<TerminalView>(*term);
    view->setFont(view->screenView.font(), term->screen.CellWidth(), term->screen.CellHeight());
    term->ClearScreen();
    conn = std::make_unique<Connection>(term->link);
    conn->showMessage = [this](const std::string& t) { reports.push_back("open: " + t); };
    conn->askAbortRetryIgnore = [this](const std::string& t) {
      reports.push_back("open: " + t);
      return int(AnswerAbort);
    };
    worker = std::make_unique<SerialWorker>(term->link, conn->Port());
    reporter = std::make_unique<ErrorReporter>(term->link, *conn);
    ASSERT_TRUE(WaitFor([&] { return term->link.SerialLoopTime.load() != 0; }, 2000));
  }
  void TearDown() override {
    worker.reset();
    reporter.reset();
    conn.reset();
  }

  void Connect(PtyPair& pty) {
    ASSERT_TRUE(pty.ok());
    conn->OpenPort(pty.slavePath(), 115200, 8, 0, 1);
    ASSERT_EQ(term->link.ConnState.load(), LinkState::Online) << (reports.empty() ? "" : reports.back());
  }

  // The error timer: the device check and the deferred report, every 300 ms.
  void ErrorTick() {
    if (ElapsedMs(lastErrorTick) < 300) return;
    lastErrorTick = TickMs();
    for (auto& r : reporter->Tick()) reports.push_back(r);
  }
  // One 15 ms tick of the receive and error timers (and the transfer timer's paste branch when asked).
  void Tick(bool paste = false) {
    const uint64_t tickStart = TickMs();
    term->pump.ByteLoop(tickStart);
    if (paste && ElapsedMs(lastTransferTick) >= transferInterval) {
      lastTransferTick = TickMs();
      transferInterval = term->paste.Tick(transferInterval, term->vt.LastSeqTime, conn->LinkBaud);
    }
    ErrorTick();
    SleepMs(15 - std::min<int64_t>(15, ElapsedMs(tickStart)));
  }
  void TickFor(int64_t ms, bool paste = false) {
    const uint64_t start = TickMs();
    while (ElapsedMs(start) < ms) Tick(paste);
  }
  std::string Screen() const {
    std::string s;
    for (int r = 1; r <= kRows; ++r) s += term->screen.gridRow(r) + "\n";
    return s;
  }

  // After the device went: offline, the port closed, exactly one report,
  // then a new device works both ways.
  void ExpectOneReportAndReconnect() {
    ASSERT_TRUE(WaitFor([&] { return term->link.ConnState.load() == LinkState::Offline; }, 3000));
    TickFor(1000);
    EXPECT_EQ(term->link.ConnState.load(), LinkState::Offline);
    EXPECT_FALSE(conn->Port().IsOpen());
    ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
    EXPECT_EQ(term->link.PendingError.load(), 0);

    PtyPair again;
    Connect(again);
    // What the terminal still held for the old device is not the new
    // board's business: everything it receives must be what is typed now.
    const std::string stale = again.readUntilQuiet(std::chrono::milliseconds(100), std::chrono::milliseconds(500));
    EXPECT_EQ(stale, "");
    ASSERT_TRUE(again.write("\r\nagain ok\r\n"));
    ASSERT_TRUE(WaitFor(
        [&] {
          Tick();
          return Screen().find("again ok") != std::string::npos;
        },
        3000))
        << Screen();
    ASSERT_TRUE(term->link.QueueTx("AT\r"));
    EXPECT_EQ(again.read(3, std::chrono::milliseconds(2000)), "AT\r");
    TickFor(400);
    EXPECT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
  }

  std::unique_ptr<Terminal> term;
  std::unique_ptr<TerminalView> view;
  std::unique_ptr<Connection> conn;
  std::unique_ptr<SerialWorker> worker;
  std::unique_ptr<ErrorReporter> reporter;
  std::vector<std::string> reports;
  uint64_t lastErrorTick = 0, lastTransferTick = 0;
  int transferInterval = PasteEngine::kIdleIntervalMs;
};

TEST_F(Faults, DeviceVanishesDuringABurst) {
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  std::atomic<bool> gone{false};
  Board board;
  board.run([&] {
    const uint64_t start = TickMs();
    for (int n = 0; ElapsedMs(start) < 400; ++n) {
      if (!pty->write("burst line " + std::to_string(n) + " \x1b[32mgreen\x1b[m\r\n")) break;
    }
    pty->closeMaster();  // unplugged in the middle of the stream
    gone = true;
  });
  while (!gone) Tick();
  board.join();
  EXPECT_NE(Screen().find("burst line"), std::string::npos);
  ExpectOneReportAndReconnect();
}

TEST_F(Faults, DeviceVanishesDuringAPaste) {
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  std::string listing;
  for (int n = 10; listing.size() < 20000; n += 10) listing += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) + "\"\r\n";
  ASSERT_TRUE(term->paste.StartPaste(listing));

  // The board echoes what it gets, line feed after each CR, and is
  // unplugged after 3000 bytes.
  std::atomic<bool> gone{false};
  std::atomic<size_t> got{0};
  Board board;
  board.run([&] {
    const uint64_t start = TickMs();
    while (got < 3000 && ElapsedMs(start) < 10000) {
      std::string in = pty->read(1, std::chrono::milliseconds(20));
      in += pty->readUntilQuiet(std::chrono::milliseconds(1), std::chrono::milliseconds(20));
      got += in.size();
      std::string echo;
      for (char c : in) {
        echo += c;
        if (c == '\r') echo += '\n';
      }
      if (!echo.empty()) pty->write(echo);
    }
    pty->closeMaster();
    gone = true;
  });
  while (!gone) Tick(true);
  board.join();
  ASSERT_GE(got.load(), 3000u);
  ASSERT_TRUE(WaitFor(
      [&] {
        Tick(true);
        return !term->paste.Running();
      },
      3000));
  EXPECT_EQ(PasteText(term->st.PastePos, term->paste.PasteSize), "000000");
  ExpectOneReportAndReconnect();
}

// The last status text of a transfer (each ends in CR), without that CR and
// the spaces that pad it over a longer one.
std::string LastStatusLine(const std::string& status) {
  if (status.size() < 2) return {};
  std::string last = status.substr(status.find_last_of('\r', status.size() - 2) + 1);
  if (!last.empty() && last.back() == '\r') last.pop_back();
  while (!last.empty() && last.back() == ' ') last.pop_back();
  return last;
}

class XmodemFaults : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    xmodem = std::make_unique<Xmodem>(term->st, term->link);
    xmodem->showStatus = [this](std::string_view t) { term->screen.EmitText(t); status.append(t); };
    xmodem->showMessage = [this](const std::string& m) { reports.push_back("xmodem: " + m); };
    char tmpl[] = "/tmp/skelbo-faults-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::system(("rm -rf " + dir).c_str());
    Faults::TearDown();
  }
  // The transfer the board announced, run as the window runs it: fed what
  // arrives, stepped when due; the window's other events (the error timer
  // among them) go on meanwhile. Until its result.
  XmResult Run(bool boardReceives) {
    (boardReceives ? term->st.XmRecvFlag : term->st.XmSendFlag) = true;
    term->st.XmAnyFlag = true;
    xmodem->Start(TickMs());
    const uint64_t start = TickMs();
    std::vector<uint8_t> got;
    while (xmodem->Active() && ElapsedMs(start) < 20000) {
      got.clear();
      uint8_t b;
      while (term->link.PopRx(b)) got.push_back(b);
      if (!got.empty()) xmodem->Feed(got.data(), got.size(), TickMs());
      const uint64_t at = xmodem->NextStepAt();
      if (at != 0 && TickMs() >= at) xmodem->Step(TickMs());
      ErrorTick();
      SleepMs(1);
    }
    return xmodem->Result();
  }
  static std::string Frame(uint8_t n, std::string data) {
    data.resize(xm::kBlockSize, 'z');
    return xm::BuildFrame(n, data);
  }

  std::unique_ptr<Xmodem> xmodem;
  std::string status, dir;
};

TEST_F(XmodemFaults, DeviceVanishesWhileReceivingAFile) {
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  bool asked = false;
  const std::string path = dir + "/received.bas";
  xmodem->askSaveFile = [&] {
    asked = true;
    xmodem->SaveFileChosen(path, TickMs());
  };
  Board board;
  board.run([&] {
    if (pty->read(1, std::chrono::milliseconds(3000)) != "\x15") return;
    pty->write(Frame(1, "10 PRINT 1\r\n"));
    if (pty->read(1, std::chrono::milliseconds(3000)) != "\x06") return;
    pty->write(Frame(2, "20 PRINT 2\r\n").substr(0, 60));
    SleepMs(20);
    pty->closeMaster();
  });
  const uint64_t start = TickMs();
  EXPECT_EQ(Run(false), XmResult::Failed);
  EXPECT_LT(ElapsedMs(start), 5000);
  board.join();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(Exists(path));
  // The last status text says so, padded over what the one before it left.
  EXPECT_EQ(LastStatusLine(status), "  failed") << status;
  ExpectOneReportAndReconnect();
}

TEST_F(XmodemFaults, DeviceVanishesWhileSendingAFile) {
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  const std::string path = dir + "/send.bas";
  {
    std::ofstream f(path, std::ios::binary);
    for (int n = 10; n < 1000; n += 10) f << n << " PRINT \"SEND " << n << "\"\n";
  }
  xmodem->askSendFile = [&] { xmodem->SendFileChosen(path, TickMs()); };
  std::atomic<int> framesSeen{0};
  Board board;
  board.run([&] {
    if (pty->read(1, std::chrono::milliseconds(3000)) != "\x18") return;
    pty->write("\x06");
    if (pty->read(xm::kReceiveCommand.size(), std::chrono::milliseconds(3000)) != xm::kReceiveCommand) return;
    pty->write("\x15");
    if (pty->read(xm::kFrameSize, std::chrono::milliseconds(3000)).size() != size_t(xm::kFrameSize)) return;
    ++framesSeen;
    pty->write("\x06");
    pty->read(40, std::chrono::milliseconds(3000));  // part of the second block
    pty->closeMaster();
  });
  const uint64_t start = TickMs();
  EXPECT_EQ(Run(true), XmResult::Failed);
  EXPECT_LT(ElapsedMs(start), 5000);
  board.join();
  EXPECT_EQ(framesSeen.load(), 1);
  // The last status text says so, padded over what the one before it left.
  EXPECT_EQ(LastStatusLine(status), "  failed") << status;
  ExpectOneReportAndReconnect();
}

// A board that sends as fast as the line takes it. While the screen is held
// the ring fills and the overload brake engages; once released the pump
// drains it, every tick stays short, and memory does not grow.
TEST_F(Faults, FloodWhileHeldThenReleased) {
  const char* env = std::getenv("SKELBO_FLOOD_SECONDS");
  const int64_t floodMs = (env ? std::max(2, std::atoi(env)) : 3) * 1000;

  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  StatusLine status(term->st, term->link);
  StatusInputs in;
  in.LinkPort = conn->LinkPort;
  in.LinkBaud = conn->LinkBaud;

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> boardDone{false};
  Board board;
  board.run([&] {
    std::string chunk;
    for (int i = 0; chunk.size() < 4096; ++i)
      chunk += "flood " + std::to_string(i) + " \x1b[3" + std::to_string(i % 8) + "mcolour\x1b[m\t\r\n";
    while (!stop) {
      if (!pty->write(chunk)) break;
      sent += chunk.size();
    }
    boardDone = true;
  });

  bool engaged = false, releasedWhileFlooding = false;
  int64_t longestTick = 0;
  long rssAfterFirstSecond = 0, rssPeak = 0;
  auto timer1 = [&] {
    const uint64_t tickStart = TickMs();
    status.Refresh(in, tickStart);
    term->pump.ByteLoop(tickStart);
    view->screenView.render();
    ErrorTick();
    const int64_t took = ElapsedMs(tickStart);
    longestTick = std::max(longestTick, took);
    SleepMs(15 - std::min<int64_t>(15, took));
  };

  const uint64_t start = TickMs();
  term->st.HoldScreen = true;
  while (ElapsedMs(start) < floodMs / 3) {
    timer1();
    engaged = engaged || term->st.RxOverload;
  }
  EXPECT_TRUE(engaged) << "fill " << RxPercent(term->link.RxHead.load(), term->link.RxTail.load());
  EXPECT_GE(term->link.RxWaiting(), kRxRingSize * 95 / 100);

  term->st.HoldScreen = false;
  while (ElapsedMs(start) < floodMs) {
    timer1();
    if (!term->st.RxOverload) releasedWhileFlooding = true;
    if (rssAfterFirstSecond == 0 && ElapsedMs(start) > 1000) rssAfterFirstSecond = RssKb();
    rssPeak = std::max(rssPeak, RssKb());
  }
  // A full ring leaves bytes with the device, so the board's last write
  // returns only while the ticks keep draining the ring.
  stop = true;
  while (!boardDone) timer1();
  board.join();

  // The flood is over: the ring drains and the brake lets go.
  ASSERT_TRUE(WaitFor(
      [&] {
        timer1();
        return term->link.RxEmpty() && !term->st.RxOverload;
      },
      10000))
      << "fill " << term->link.RxWaiting();
  EXPECT_GT(sent.load(), uint64_t(kRxRingSize));
  EXPECT_LT(longestTick, UnderSanitizer() ? 1500 : 250);
  EXPECT_EQ(term->link.ConnState.load(), LinkState::Online);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
  // Memory stays flat once running; sanitizers keep freed blocks aside, so
  // the figure means something only without them.
  if (!UnderSanitizer()) {
    EXPECT_LT(rssPeak - rssAfterFirstSecond, 8 * 1024) << rssAfterFirstSecond << " " << rssPeak;
  }
  RecordProperty("flood_bytes", std::to_string(sent.load()));
  RecordProperty("released_while_flooding", releasedWhileFlooding ? "yes" : "no");
  std::printf("flood: %llu bytes in %lld ms, longest tick %lld ms, RSS %ld -> %ld KiB, released while flooding: %s\n",
              static_cast<unsigned long long>(sent.load()), static_cast<long long>(floodMs),
              static_cast<long long>(longestTick), rssAfterFirstSecond, rssPeak, releasedWhileFlooding ? "yes" : "no");
}

// The log file is on a full disk: logging stops at the first flush, the
// terminal shows everything that follows.
TEST_F(Faults, LogFileOnAFullDisk) {
  auto pty = std::make_unique<PtyPair>();
  Connect(*pty);
  term->log.StartLog("/dev/full");
  ASSERT_TRUE(term->st.Logging);
  ASSERT_TRUE(pty->write("first line\r\n"));
  ASSERT_TRUE(WaitFor(
      [&] {
        Tick();
        return !term->st.Logging;
      },
      3000));
  ASSERT_TRUE(pty->write("second line\r\nthird line\r\n"));
  ASSERT_TRUE(WaitFor(
      [&] {
        Tick();
        return Screen().find("third line") != std::string::npos;
      },
      3000));
  EXPECT_EQ(term->screen.gridRow(1).substr(0, 10), "first line");
  EXPECT_EQ(term->screen.gridRow(2).substr(0, 11), "second line");
  EXPECT_EQ(term->link.ConnState.load(), LinkState::Online);
  EXPECT_FALSE(term->st.Logging);
  // The menu can start a log again, elsewhere.
  char tmpl[] = "/tmp/skelbo-log-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/again.log";
  term->log.StartLog(path);
  ASSERT_TRUE(pty->write("fourth\r\n"));
  ASSERT_TRUE(WaitFor(
      [&] {
        Tick();
        return Screen().find("fourth") != std::string::npos;
      },
      3000));
  term->log.StopLog();
  std::ifstream f(path, std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "fourth\r\n");
  std::system((std::string("rm -rf ") + tmpl).c_str());
  TickFor(400);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// Runs `f` with file-system permissions checked as an ordinary user, also
// when the tests run as root (the thread's fsuid, given back afterwards).
template <class F>
void AsOrdinaryUser(F f) {
  if (geteuid() != 0) {
    f();
    return;
  }
  setfsuid(65534);
  const bool dropped = setfsuid(uid_t(-1)) == 65534;
  f();
  setfsuid(0);
  if (!dropped) GTEST_SKIP() << "cannot take an ordinary user's file-system id";
}

TEST(ConfigFaults, FolderThatCannotBeWrittenKeepsTheOldFileAndSaysSo) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString folder = tmp.path() + "/cfg";
  const QString path = folder + "/Skelbo64.cfg";
  Settings old;
  old.LastPort = "ttyUSB0";
  old.LastBaud = 38400;
  ASSERT_TRUE(SaveConfig(path.toStdString(), old, nullptr));
  const QByteArray before = QByteArray::fromStdString(ConfigText(old));

  Settings next = old;
  next.LastBaud = 115200;
  next.BellVolume = 10;

  struct Case {
    const char* name;
    QFile::Permissions file;  // the old file's permissions, or none to remove it
    bool saved;               // written in place: the new settings are kept
  };
  const QFile::Permissions ro = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  const QFile::Permissions rw = ro | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  const Case cases[] = {
      {"read-only file in a read-only folder", ro, false},
      {"no file in a read-only folder", {}, false},
      {"writable file in a read-only folder", rw, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile::remove(path);
    if (c.file) {
      ASSERT_TRUE(SaveConfig(path.toStdString(), old, nullptr));
      QFile::setPermissions(path, c.file);
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                      QFile::ReadGroup | QFile::ExeGroup);

    std::vector<QString> messages;
    bool ok = true;
    AsOrdinaryUser([&] {
      ok = SaveConfig(path.toStdString(), next,
                      [&](const std::string& m) { messages.push_back(QString::fromStdString(m)); });
    });
    if (::testing::Test::IsSkipped()) return;

    QFile f(path);
    const QByteArray now = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), c.file ? QStringList{"Skelbo64.cfg"} : QStringList{});
    if (c.saved) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(now.toStdString(), ConfigText(next));
    } else {
      EXPECT_FALSE(ok);
      ASSERT_EQ(messages.size(), 1u);
      // The file, then the system's reason on a line of its own.
      const QString named = "\r      Failed to write to config file:      \r      " + path + "      \r";
      EXPECT_TRUE(messages[0].startsWith(named)) << messages[0].toStdString();
      EXPECT_TRUE(messages[0].mid(named.size()).contains(QRegularExpression("\\w+.*\\r$")))
          << messages[0].toStdString();
      EXPECT_EQ(now, c.file ? before : QByteArray("<missing>"));
    }
  }
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
