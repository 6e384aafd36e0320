// SPDX-License-Identifier: MIT
// XMODEM transfers against an independent implementation: lrzsz's `rx` and
// `sx` (checksum mode, 128-byte blocks) run on the board's side of a
// pseudo-terminal behind a small shim that plays the board's announcement and
// opening handshake. A test-only pump thread stands in for the serial worker
// and can damage blocks on the way; the test feeds the transfer what arrives
// and steps it when it is due, as the window does. A scripted board, played
// between the steps on a stepped clock, covers the cases lrzsz never
// produces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "lrzsz_peer.h"
#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "transfer/paste.h"
#include "transfer/xmodem.h"
#include "transfer_line.h"

namespace {

// What a line of the screen shows after the status texts were written to it
// one after another, each returning to the line's start with its CR; trailing
// spaces dropped.
std::string ShownLine(const std::string& statusTexts) {
  std::string line;
  size_t col = 0;
  for (char c : statusTexts) {
    if (c == '\r') {
      col = 0;
      continue;
    }
    if (col >= line.size()) line.resize(col + 1, ' ');
    line[col++] = c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}


// Damages the data of one block on the line: the first time it passes, or
// every time. Frames are found by their SOH outside a frame, which holds for
// both directions here (the text around the frames has no SOH).
class FrameDamage {
 public:
  FrameDamage(int block, bool always) : block_(block), always_(always) {}
  void operator()(std::string& s) {
    for (char& c : s) {
      if (idx_ == 0) {
        if (uint8_t(c) == xm::SOH) idx_ = 1;
        continue;
      }
      if (idx_ == 1) {
        number_ = uint8_t(c);
        if (number_ == block_) ++seen_;
      }
      if (idx_ == 20 && number_ == block_ && (always_ || seen_ == 1)) {
        c = char(uint8_t(c) ^ 0x41);
        ++damaged_;
      }
      if (++idx_ == xm::kFrameSize) idx_ = 0;
    }
  }
  int damaged() const { return damaged_; }

 private:
  int block_;
  bool always_;
  int idx_ = 0;
  int seen_ = 0;
  int damaged_ = 0;
  uint8_t number_ = 0;
};

struct Outcome {
  XmResult result = XmResult::Stopped;
  std::string status;
  std::string boardFile;  // what rx stored, or what we saved
  bool fileExists = false;
  int damaged = 0;
  std::string sent;  // every byte the terminal sent
  int boardExit = -1;  // the exit status of rx or sx; -1 when it did not end
};

enum class Damage { None, Once, Always };

class LrzszTransfer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/skelbo-xmodem-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // lrzsz with the line flushes turned off, started ahead of time and held
    // until the shim lets it go.
    ASSERT_TRUE(BuildNoFlushLibrary(dir_));
    WriteFile(dir_ + "/board.py", R"PY(
import os, sys, tty, termios, select, time
tty.setraw(0, termios.TCSANOW)
mode, workdir, name, preload = sys.argv[1:5]
os.chdir(workdir)
deadline = time.time() + 30
def read1():
    while True:
        left = deadline - time.time()
        if left <= 0:
            sys.exit(3)
        r, _, _ = select.select([0], [], [], left)
        if r:
            b = os.read(0, 1)
            if b:
                return b
def start_peer(argv):
    r, w = os.pipe()
    os.set_inheritable(r, True)
    env = dict(os.environ, LD_PRELOAD=preload, SKELBO_GO_FD=str(r))
    pid = os.fork()
    if pid == 0:
        os.close(w)
        os.execvpe(argv[0], argv, env)
    os.close(r)
    return pid, w
def finish(pid, w):
    os.write(w, b'g')
    os.close(w)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))
if mode == 'take':
    pid, w = start_peer(['rx', '-vv', '-b', name])
    os.write(1, b'XMODEM RECEIVE\r\n')
    while read1() != b'\x18':
        pass
    os.write(1, b'\x06')
    line = b''
    while not line.endswith(b'XMODEM RECEIVE\r'):
        line += read1()
    finish(pid, w)
else:
    pid, w = start_peer(['sx', '-vv', '-b', name])
    os.write(w, b'g')
    time.sleep(0.2)
    os.write(1, b'XMODEM SEND\r\n')
    os.close(w)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))
)PY");
  }
  static void TearDownTestSuite() {
    if (std::getenv("SKELBO_KEEP_XMODEM_DIR")) return;
    const std::string rm = "rm -rf " + dir_;
    std::system(rm.c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    link = std::make_unique<Link>();
    link->ConnState = LinkState::Online;
    xmodem = std::make_unique<Xmodem>(st, *link);
    xmodem->showStatus = [this](std::string_view t) { out.status.append(t); };
    xmodem->showMessage = [this](const std::string& m) { messages += m; };
    xmodem->askSendFile = [this] { xmodem->SendFileChosen(sendFile, TickMs()); };
    xmodem->askSaveFile = [this] { xmodem->SaveFileChosen(saveFile, TickMs()); };
    out = Outcome{};
    messages.clear();
    caseDir = dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(++caseCount_);
    mkdir(caseDir.c_str(), 0755);
  }

  std::unique_ptr<ChildProcess> Board(const char* mode, const std::string& name) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", dir_ + "/board.py", mode, caseDir, name,
                                 dir_ + "/notcflush.so"},
        pty.slavePath(), caseDir + "/board.err");
  }

  // The transfer the board announced, from its start until it lets go of
  // the line: what arrives is fed to it, and it is stepped when due.
  void Run() {
    st.XmAnyFlag = true;
    xmodem->Start(TickMs());
    EXPECT_FALSE(st.XmAnyFlag);
    const uint64_t start = TickMs();
    std::vector<uint8_t> buf(4096);
    while (xmodem->OwnsLine() && ElapsedMs(start) < 60000) {
      size_t n = 0;
      while (n < buf.size() && link->PopRx(buf[n])) ++n;
      if (n > 0) xmodem->Feed(buf.data(), n, TickMs());
      if (betweenSteps) betweenSteps();
      const uint64_t at = xmodem->NextStepAt();
      if (at != 0 && TickMs() >= at) xmodem->Step(TickMs());
      if (n == 0) SleepMs(1);
    }
    EXPECT_FALSE(xmodem->OwnsLine());
  }

  // Reads the board's output until its announcement is complete, as the
  // receive pump's watch window would.
  bool AwaitAnnouncement(const std::string& text) {
    std::string seen;
    const uint64_t start = TickMs();
    while (ElapsedMs(start) < 10000) {
      uint8_t b;
      if (link->PopRx(b)) seen.push_back(char(b));
      else SleepMs(1);
      if (seen.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The terminal sends `content` (a file on our side) to rx on the board.
  Outcome SendToRx(const std::string& content, Damage damage = Damage::None, int block = 2,
                   int64_t boardWaitMs = 8000) {
    const std::string src = caseDir + "/listing.bas";
    WriteFile(src, content);
    FrameDamage dmg(block, damage == Damage::Always);
    std::string sent;
    LinePump pump(*link, pty.masterFd());
    std::string got;
    const uint64_t t0 = TickMs();
    pump.toBoard = [&](std::string& s) {
      if (damage != Damage::None) dmg(s);
      sent += s;
      got += "\n>" + std::to_string(TickMs() - t0) + ":" + std::to_string(s.size()) + "\n";
    };
    pump.fromBoard = [&](std::string& s) { got += "\n<" + std::to_string(TickMs() - t0) + ":" + s; };
    pump.start();
    auto board = Board("take", "received.bas");
    EXPECT_TRUE(board->ok());
    EXPECT_TRUE(AwaitAnnouncement("XMODEM RECEIVE\r\n"));
    sendFile = src;
    st.XmRecvFlag = true;
    Run();
    out.result = xmodem->Result();
    if (board->wait(boardWaitMs)) out.boardExit = board->exitCode();
    pump.stop();
    EXPECT_FALSE(st.XmRecvFlag);
    out.boardFile = ReadFile(caseDir + "/received.bas", &out.fileExists);
    WriteFile(caseDir + "/traffic", got);
    out.damaged = dmg.damaged();
    out.sent = sent;
    return out;
  }

  // sx on the board sends `content`; the terminal saves it.
  Outcome ReceiveFromSx(const std::string& content, Damage damage = Damage::None, int block = 2,
                        int64_t boardWaitMs = 8000) {
    WriteFile(caseDir + "/board.bin", content);
    const std::string saved = caseDir + "/saved.bas";
    FrameDamage dmg(block, damage == Damage::Always);
    std::string sent;
    LinePump pump(*link, pty.masterFd());
    pump.fromBoard = [&](std::string& s) {
      if (damage != Damage::None) dmg(s);
    };
    pump.toBoard = [&](std::string& s) { sent += s; };
    pump.start();
    auto board = Board("give", "board.bin");
    EXPECT_TRUE(board->ok());
    EXPECT_TRUE(AwaitAnnouncement("XMODEM SEND\r\n"));
    saveFile = saved;
    st.XmSendFlag = true;
    Run();
    out.result = xmodem->Result();
    if (board->wait(damage == Damage::Always ? 500 : boardWaitMs)) out.boardExit = board->exitCode();
    pump.stop();
    EXPECT_FALSE(st.XmSendFlag);
    out.boardFile = ReadFile(saved, &out.fileExists);
    out.damaged = dmg.damaged();
    out.sent = sent;
    return out;
  }

  static std::string dir_;
  static inline int caseCount_ = 0;
  std::string caseDir, sendFile, saveFile;
  std::function<void()> betweenSteps;  // the window's other events: a key
  PtyPair pty;
  TermState st;
  std::unique_ptr<Link> link;
  std::unique_ptr<Xmodem> xmodem;
  Outcome out;
  std::string messages;
};
std::string LrzszTransfer::dir_;

// A text file of about `size` bytes, with line ends, that PreparePaste keeps.
std::string Listing(size_t size) {
  std::string s;
  int line = 10;
  while (s.size() < size) {
    s += std::to_string(line) + " PRINT \"LINE " + std::to_string(line) + "\"\r\n";
    line += 10;
  }
  s.resize(size);
  return s;
}

std::string Binary(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

// What the terminal stores from a stream of blocks: trailing NULs go, and a
// CR LF is appended unless the data ends with one.
std::string StoredForm(std::string data) {
  while (!data.empty() && data.back() == '\0') data.pop_back();
  if (data.size() < 2 || data.substr(data.size() - 2) != "\r\n") data += "\r\n";
  return data;
}

// sx pads its last block with 0x1A.
std::string SxBlocks(std::string data) {
  while (data.size() % 128 != 0) data.push_back('\x1a');
  return data;
}

TEST_F(LrzszTransfer, SendsFilesOfEverySizeToRx) {
  bool first = true;
  for (size_t size : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(4000)}) {
    SCOPED_TRACE(size);
    if (!first) SetUp();
    first = false;
    std::string expected = JoinTextLines(Listing(size));
    PreparePaste(expected, false, true);
    const Outcome o = SendToRx(Listing(size));
    EXPECT_EQ(o.result, XmResult::Completed) << o.status;
    ASSERT_TRUE(o.fileExists);
    EXPECT_EQ(o.boardFile.size(), expected.size());
    EXPECT_TRUE(o.boardFile == expected);
    EXPECT_EQ(o.status.substr(o.status.size() - 10), "  wait...\r");
    EXPECT_EQ(o.sent.back(), char(xm::EOT));
    EXPECT_EQ(o.sent.substr(0, 16), std::string("\x18") + "XMODEM RECEIVE\r");
  }
}

TEST_F(LrzszTransfer, EmptyTextSendsNothingAfterTheHandshake) {
  // Reading a file as lines ends every line, so only an empty file gives an
  // empty text.
  {
    const Outcome o = SendToRx("", Damage::None, 2, 300);
    EXPECT_EQ(o.sent, "\x18");
    EXPECT_FALSE(o.fileExists);
    EXPECT_EQ(o.status, "");
  }
}

TEST_F(LrzszTransfer, ReceivesFilesOfEverySizeFromSx) {
  bool first = true;
  for (size_t size : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(129), size_t(4000)}) {
    SCOPED_TRACE(size);
    if (!first) SetUp();
    first = false;
    const std::string data = Binary(size, unsigned(size));
    const Outcome o = ReceiveFromSx(data);
    EXPECT_EQ(o.result, XmResult::Completed) << o.status;
    ASSERT_TRUE(o.fileExists);
    EXPECT_TRUE(o.boardFile == StoredForm(SxBlocks(data))) << o.boardFile.size();
    EXPECT_EQ(o.status.substr(o.status.size() - 17), std::string(16, ' ') + "\r");
    EXPECT_EQ(o.sent.front(), char(xm::NAK));
  }
}

TEST_F(LrzszTransfer, RoundTripSendThenReceive) {
  const std::string text = Listing(3000);
  const Outcome sent = SendToRx(text);
  ASSERT_TRUE(sent.fileExists);
  const std::string onBoard = sent.boardFile;
  SetUp();
  const Outcome back = ReceiveFromSx(onBoard);
  ASSERT_TRUE(back.fileExists);
  std::string expected = JoinTextLines(text);
  PreparePaste(expected, false, true);
  // The NUL padding goes; the text ends in CR, so CR LF is appended.
  EXPECT_TRUE(back.boardFile == StoredForm(expected));
  EXPECT_EQ(back.boardFile.substr(back.boardFile.size() - 3), "\r\r\n");
}

TEST_F(LrzszTransfer, ReceiveSurvivesOneDamagedBlock) {
  const std::string data = Binary(3000, 7);
  const Outcome o = ReceiveFromSx(data, Damage::Once);
  EXPECT_EQ(o.damaged, 1);
  EXPECT_EQ(o.result, XmResult::Completed) << o.status;
  ASSERT_TRUE(o.fileExists);
  EXPECT_TRUE(o.boardFile == StoredForm(SxBlocks(data)));
  EXPECT_NE(o.sent.find(char(xm::NAK), 1), std::string::npos);
}

TEST_F(LrzszTransfer, ReceiveFailsVisiblyWhenEveryTryIsDamaged) {
  const Outcome o = ReceiveFromSx(Binary(3000, 8), Damage::Always);
  EXPECT_EQ(o.result, XmResult::Failed);
  EXPECT_EQ(o.damaged, xm::kMaxTries);
  EXPECT_FALSE(o.fileExists);
  EXPECT_EQ(ShownLine(o.status), "  failed") << o.status;
  EXPECT_EQ(o.sent.back(), char(xm::CAN));
}

TEST_F(LrzszTransfer, SendSurvivesOneDamagedBlock) {
  const std::string text = Listing(3000);
  const Outcome o = SendToRx(text, Damage::Once);
  EXPECT_EQ(o.damaged, 1);
  EXPECT_EQ(o.result, XmResult::Completed) << o.status;
  std::string expected = JoinTextLines(text);
  PreparePaste(expected, false, true);
  ASSERT_TRUE(o.fileExists);
  EXPECT_TRUE(o.boardFile == expected);
}

TEST_F(LrzszTransfer, SendGivesUpWithCanWhenEveryTryIsDamaged) {
  const Outcome o = SendToRx(Listing(1000), Damage::Always, 1, 300);
  EXPECT_EQ(o.result, XmResult::Failed);
  EXPECT_EQ(o.damaged, xm::kMaxTries);
  EXPECT_EQ(o.status.substr(o.status.size() - 20), "  wait...\r  failed \r");
  EXPECT_EQ(ShownLine(o.status), "  failed");
  EXPECT_EQ(o.sent.back(), char(xm::CAN));
  EXPECT_EQ(o.sent.find(char(xm::EOT)), std::string::npos);
}

// Ctrl+C ends the transfer at once with CAN CAN: lrzsz on the other side
// sees the cancel and gives up (a non-zero exit), and nothing is saved.
TEST_F(LrzszTransfer, CtrlCWhileReceivingSendsCanAndSavesNothing) {
  xmodem->showStatus = [this](std::string_view t) {
    out.status.append(t);
    if (t == "  128\r") xmodem->XmCancel = true;
  };
  const Outcome o = ReceiveFromSx(Binary(20000, 3), Damage::None, 2, 5000);
  EXPECT_EQ(o.result, XmResult::Cancelled);
  EXPECT_FALSE(o.fileExists);
  EXPECT_EQ(o.sent.substr(o.sent.size() - 2), "\x18\x18");
  EXPECT_EQ(o.status, "  128\r" + std::string(16, ' ') + "\r");
  EXPECT_GT(o.boardExit, 0) << "sx did not see the cancel";
}

TEST_F(LrzszTransfer, CtrlCWhileSendingStopsRx) {
  betweenSteps = [this] {
    if (out.status.size() > 30 && !xmodem->XmCancel) xmodem->XmCancel = true;  // a few blocks in
  };
  const Outcome o = SendToRx(Listing(20000), Damage::None, 2, 5000);
  EXPECT_EQ(o.result, XmResult::Cancelled);
  EXPECT_EQ(o.sent.substr(o.sent.size() - 2), "\x18\x18");
  EXPECT_GT(o.boardExit, 0) << "rx did not see the cancel";
  EXPECT_EQ(ShownLine(o.status), "  wait...");
}


// A board played between the transfer's steps: each round drains what the
// terminal queued, lets the script answer straight into RxRing, feeds the
// transfer what is there and steps it, on a clock that moves one millisecond
// per quiet round (the time-outs pass without waiting for them).
class ScriptedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<Link>();
    link->ConnState = LinkState::Online;
    xmodem = std::make_unique<Xmodem>(st, *link);
    xmodem->showStatus = [this](std::string_view t) { status.append(t); };
    xmodem->showMessage = [this](const std::string& m) { messages += m; };
    xmodem->askSendFile = [this] { xmodem->SendFileChosen(chooseSendFile ? chooseSendFile() : "", now); };
    xmodem->askSaveFile = [this] { xmodem->SaveFileChosen(chooseSaveFile ? chooseSaveFile() : "", now); };
    onLoop = nullptr;
    chooseSendFile = chooseSaveFile = nullptr;
    dir = testing::TempDir();
  }
  void Pump() {
    uint8_t buf[1024];
    int32_t n;
    while ((n = link->PeekTx(buf, sizeof buf)) > 0) {
      link->ConsumeTx(n);
      const std::string fresh(reinterpret_cast<char*>(buf), size_t(n));
      sent += fresh;
      if (react) react(fresh);
    }
  }
  // The transfer from its start until it lets go of the line (the second
  // of swallowing after an early end included), then a last pump for what
  // it queued at the end.
  XmResult Run() {
    st.XmAnyFlag = true;
    xmodem->Start(now);
    for (int rounds = 0; xmodem->OwnsLine() && rounds < 1000000; ++rounds) {
      Pump();
      if (onLoop) onLoop();
      std::vector<uint8_t> got;
      uint8_t b;
      while (link->PopRx(b)) got.push_back(b);
      if (!got.empty()) {
        xmodem->Feed(got.data(), got.size(), now);
        continue;
      }
      const uint64_t at = xmodem->NextStepAt();
      if (at != 0 && now >= at) xmodem->Step(now);
      else ++now;
    }
    Pump();
    EXPECT_FALSE(xmodem->OwnsLine());
    EXPECT_FALSE(st.XmRecvFlag || st.XmSendFlag);
    return xmodem->Result();
  }
  XmResult Send() {
    st.XmRecvFlag = true;
    return Run();
  }
  XmResult Receive() {
    st.XmSendFlag = true;
    return Run();
  }
  void Reply(std::string_view b) {
    link->PushRx(reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size()));
  }
  // The board's side of sending: the handshake, then `onFrame` for each block.
  void PlayReceivingBoard(std::function<void(const std::string&)> onFrame) {
    react = [this, onFrame](const std::string& fresh) {
      if (fresh == "\x18" && frames.empty()) Reply("\x06");
      else if (fresh == "XMODEM RECEIVE\r") Reply("\x15");
      else if (fresh.size() == size_t(xm::kFrameSize) && fresh[0] == char(xm::SOH)) {
        frames.push_back(fresh);
        onFrame(fresh);
      }
    };
  }
  std::string TextFile(const std::string& name, const std::string& content) {
    const std::string path = dir + name;
    WriteFile(path, content);
    return path;
  }
  std::string Frame(uint8_t n, std::string data) {
    data.resize(128, '\0');
    return xm::BuildFrame(n, data);
  }

  TermState st;
  std::unique_ptr<Link> link;
  std::unique_ptr<Xmodem> xmodem;
  uint64_t now = 1000;
  std::function<std::string()> chooseSendFile, chooseSaveFile;
  std::function<void()> onLoop;  // each round, before the bytes are fed
  std::function<void(const std::string&)> react;
  std::vector<std::string> frames;
  std::string sent, status, messages, dir;
};

TEST_F(ScriptedBoard, SendsTwoNumberedBlocksWithStatusAndEot) {
  const std::string path = TextFile("xm200.bas", std::string(199, 'A') + "\n");
  chooseSendFile = [&] { return path; };
  PlayReceivingBoard([this](const std::string&) { Reply("\x06"); });
  EXPECT_EQ(Send(), XmResult::Completed);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(uint8_t(frames[0][1]), 1);
  EXPECT_EQ(uint8_t(frames[0][2]), 254);
  EXPECT_EQ(uint8_t(frames[1][1]), 2);
  EXPECT_EQ(uint8_t(frames[1][2]), 253);
  EXPECT_EQ(frames[1].substr(3 + 72, 56), std::string(56, '\0'));  // 200 bytes + 56 NULs
  EXPECT_EQ(uint8_t(frames[0][131]), uint8_t(128 * 'A'));
  EXPECT_EQ(status, "  256 \r  128 \r  wait...\r");
  EXPECT_EQ(sent.back(), char(xm::EOT));
}

TEST_F(ScriptedBoard, NakedBlockIsSentAgainAndTooManyNaksEndWithCan) {
  const std::string path = TextFile("xmnak.bas", "10 PRINT 1\n");
  chooseSendFile = [&] { return path; };
  int naks = 1;
  PlayReceivingBoard([&](const std::string&) { Reply(naks-- > 0 ? "\x15" : "\x06"); });
  EXPECT_EQ(Send(), XmResult::Completed);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]);

  SetUp();
  frames.clear();
  sent.clear();
  status.clear();
  chooseSendFile = [&] { return path; };
  PlayReceivingBoard([&](const std::string&) { Reply("\x15"); });
  EXPECT_EQ(Send(), XmResult::Failed);
  EXPECT_EQ(frames.size(), size_t(xm::kMaxTries));
  EXPECT_EQ(sent.back(), char(xm::CAN));
  EXPECT_EQ(status, "  128 \r  wait...\r  failed \r");
}

// Line noise or an echo before the board's answer is no answer: each block
// goes once, in order, whether the ACK comes with the noise or after it.
TEST_F(ScriptedBoard, NoiseBeforeTheReplyNeitherAnswersNorResendsABlock) {
  const std::string text = std::string(200, 'N') + std::string(100, 'M');  // three blocks
  const std::string path = TextFile("xmnoise.bas", text);
  const std::string noise("?\r\nC\x00\xff\x01", 7);
  for (bool ackLater : {false, true}) {
    SCOPED_TRACE(ackLater ? "ACK after the noise" : "ACK with the noise");
    SetUp();
    frames.clear();
    sent.clear();
    chooseSendFile = [&] { return path; };
    int acksOwed = 0, quiet = 0;
    PlayReceivingBoard([&](const std::string&) {
      if (ackLater) {
        Reply(noise);
        ++acksOwed;
        quiet = 0;
      } else {
        Reply(noise + "\x06");
      }
    });
    onLoop = [&] {
      if (acksOwed > 0 && ++quiet > 20) {
        --acksOwed;
        Reply("\x06");
      }
    };
    EXPECT_EQ(Send(), XmResult::Completed);
    ASSERT_EQ(frames.size(), 3u);
    std::string got;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(uint8_t(frames[i][1]), i + 1);
      got += frames[i].substr(3, 128);
    }
    EXPECT_EQ(got.substr(0, text.size()), text);
    EXPECT_EQ(sent.back(), char(xm::EOT));
  }
}

TEST_F(ScriptedBoard, SilentBoardsEndTheSendWithoutEot) {
  // No ACK to the opening CAN: no dialog, nothing else.
  bool asked = false;
  chooseSendFile = [&] { asked = true; return std::string(); };
  EXPECT_EQ(Send(), XmResult::Stopped);
  EXPECT_FALSE(asked);
  EXPECT_EQ(sent, "\x18");

  // No NAK after the command: no block, "  wait...", then the failure.
  const std::string path = TextFile("xmsilent.bas", "A\n");
  sent.clear();
  chooseSendFile = [&] { return path; };
  react = [this](const std::string& fresh) {
    if (fresh == "\x18") Reply("\x06");
  };
  EXPECT_EQ(Send(), XmResult::Failed);
  // The board that may still start is told that it is off.
  EXPECT_EQ(sent, "\x18XMODEM RECEIVE\r\x18\x18");
  // "  failed" covers all of "  wait...": no dot is left behind it.
  EXPECT_EQ(status, "  wait...\r  failed \r");
  EXPECT_EQ(ShownLine(status), "  failed");
}

TEST_F(ScriptedBoard, UnreadableFileIsReportedAndSendsNothing) {
  chooseSendFile = [] { return std::string("/nonexistent/x.bas"); };
  PlayReceivingBoard([this](const std::string&) { Reply("\x06"); });
  EXPECT_EQ(Send(), XmResult::Stopped);
  EXPECT_EQ(messages, "\r      Exception reading from file /nonexistent/x.bas      \r      (2)  \"No such file or "
                      "directory\"      \r");
  EXPECT_EQ(sent, "\x18");
}

TEST_F(ScriptedBoard, CtrlCWhileSendingSendsCanInsteadOfEot) {
  const std::string path = TextFile("xmcancel.bas", std::string(300, 'B'));
  chooseSendFile = [&] { return path; };
  PlayReceivingBoard([this](const std::string&) {
    xmodem->XmCancel = true;
    Reply("\x06");
  });
  EXPECT_EQ(Send(), XmResult::Cancelled);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(sent.substr(sent.size() - 2), "\x18\x18");
  EXPECT_EQ(sent.find(char(xm::EOT)), std::string::npos);
}

struct ReceiveCase {
  const char* name;
  std::vector<std::string> board;  // what the board sends, one piece per reply
  XmResult result;
  bool saved;
  std::string file;
  std::string replies;  // what the terminal answers
};

TEST_F(ScriptedBoard, ReceiveTable) {
  const std::string a(128, 'a'), b = "bb\r\n";
  const std::string eot = "\x04";
  std::string bad = Frame(2, b);
  bad[10] ^= 1;  // checksum no longer matches
  std::string badNumber = Frame(2, b);
  badNumber[2] = 0;  // complement does not match
  // One damaged try on each block of a long file: more damage in all than
  // one block may take, but never two in a row.
  std::vector<std::string> spread;
  std::string spreadFile, spreadReplies = "\x15";
  for (uint8_t n = 1; n <= 12; ++n) {
    const std::string data(128, char('a' + n));
    std::string damaged = Frame(n, data);
    damaged[40] ^= 4;
    spread.push_back(damaged);
    spread.push_back(Frame(n, data));
    spreadFile += data;
    spreadReplies += "\x15\x06";
  }
  spread.push_back(eot);
  const std::vector<ReceiveCase> cases = {
      {"TwoBlocksTrailingNuls", {Frame(1, a), Frame(2, "bb"), eot}, XmResult::Completed, true,
       a + "bb\r\n", "\x15\x06\x06\x06"},
      {"EndsWithCrLfAlready", {Frame(1, b), eot}, XmResult::Completed, true, "bb\r\n", "\x15\x06\x06"},
      {"EotFirstGivesJustCrLf", {eot}, XmResult::Completed, true, "\r\n", "\x15\x06"},
      {"RepeatedBlockStoredOnce", {Frame(1, a), Frame(1, a), Frame(2, b), eot}, XmResult::Completed, true,
       a + b, "\x15\x06\x06\x06\x06"},
      {"BadChecksumIsNakedAndResent", {Frame(1, a), bad, Frame(2, b), eot}, XmResult::Completed, true,
       a + b, "\x15\x06\x15\x06\x06"},
      {"BadComplementIsNaked", {Frame(1, a), badNumber, Frame(2, b), eot}, XmResult::Completed, true,
       a + b, "\x15\x06\x15\x06\x06"},
      {"NoiseBetweenBlocksSkipped", {"zz" + Frame(1, b), eot}, XmResult::Completed, true, b, "\x15\x06\x06"},
      {"ADamagedTryOnEachOf12Blocks", spread, XmResult::Completed, true, spreadFile + "\r\n",
       spreadReplies + "\x06"},
      {"BlockOutOfStepCancels", {Frame(1, a), Frame(3, b)}, XmResult::Failed, false, "", "\x15\x06\x18\x18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sent.clear();
    status.clear();
    const std::string path = dir + "xmrecv_" + c.name + ".bas";
    std::remove(path.c_str());
    chooseSaveFile = [&] { return path; };
    size_t next = 0;
    react = [&](const std::string&) {
      if (next < c.board.size()) Reply(c.board[next++]);
    };
    EXPECT_EQ(Receive(), c.result);
    bool exists = false;
    const std::string got = ReadFile(path, &exists);
    EXPECT_EQ(exists, c.saved);
    EXPECT_TRUE(got == c.file) << got.size();
    EXPECT_EQ(sent, c.replies);
    if (c.result == XmResult::Failed) {
      EXPECT_EQ(ShownLine(status), "  failed") << status;
    }
  }
}

TEST_F(ScriptedBoard, ReceiveStatusTexts) {
  std::vector<std::string> board = {Frame(1, "x"), Frame(2, "y"), "\x04"};
  size_t next = 0;
  react = [&](const std::string&) {
    if (next < board.size()) Reply(board[next++]);
  };
  chooseSaveFile = [] { return std::string(); };  // the user cancels: nothing written
  EXPECT_EQ(Receive(), XmResult::Completed);
  EXPECT_EQ(status, "  128\r  256\r" + std::string(16, ' ') + "\r");
}

// The rest of the block comes after more than 50 ms: the receive ends at
// the gap with CAN CAN, and what the board still sends is swallowed for a
// second (not answered, not taken for a new block).
TEST_F(ScriptedBoard, GapInsideABlockEndsTheReceiveAndSavesNothing) {
  bool asked = false;
  chooseSaveFile = [&] { asked = true; return dir + "xmgap.bas"; };
  const std::string frame = Frame(1, "x");
  react = [&](const std::string& fresh) {
    if (fresh == "\x15") Reply(frame.substr(0, 60));
    if (fresh == "\x18\x18") Reply(frame.substr(60) + Frame(2, "y") + "\x04");  // too late
  };
  uint64_t failedAt = 0;
  xmodem->showStatus = [&](std::string_view t) {
    status.append(t);
    if (failedAt == 0) failedAt = now;
  };
  const uint64_t start = now;
  EXPECT_EQ(Receive(), XmResult::Failed);
  EXPECT_GT(failedAt - start, uint64_t(xm::kByteMs));
  EXPECT_LT(failedAt - start, uint64_t(xm::kByteMs) + 20);
  EXPECT_GE(now - failedAt, uint64_t(xm::kDrainMs));
  EXPECT_FALSE(asked);
  EXPECT_EQ(status, "  failed\r");
  EXPECT_EQ(sent, "\x15\x18\x18");
}

// A window closed, a reset or a disconnect mid-way: CAN CAN to the board at
// once, "  failed" on the screen, nothing saved, and the line given back
// after the second of swallowing.
TEST_F(ScriptedBoard, CancelFromOutsideTellsTheBoard) {
  for (bool boardSends : {true, false}) {
    SCOPED_TRACE(boardSends ? "receiving" : "sending");
    SetUp();
    sent.clear();
    status.clear();
    frames.clear();
    const std::string path = TextFile("xmout.bas", std::string(1000, 'C'));
    const std::string saveTo = dir + "xmout_saved.bas";
    std::remove(saveTo.c_str());
    chooseSendFile = [&] { return path; };
    chooseSaveFile = [&] { return saveTo; };
    int blocks = 0;
    if (boardSends) {
      react = [&](const std::string& fresh) {
        if (fresh == "\x15" || fresh == "\x06") Reply(Frame(uint8_t(++blocks), "data"));
      };
    } else {
      PlayReceivingBoard([&](const std::string&) { Reply("\x06"); });
    }
    onLoop = [&] {
      if (blocks == 3 || frames.size() == 3) xmodem->Cancel(now);
    };
    EXPECT_EQ(boardSends ? Receive() : Send(), XmResult::Cancelled);
    EXPECT_EQ(sent.substr(sent.size() - 2), "\x18\x18");
    EXPECT_EQ(sent.find(char(xm::EOT)), std::string::npos);
    EXPECT_EQ(ShownLine(status), "  failed");
    bool saved = true;
    ReadFile(saveTo, &saved);
    EXPECT_FALSE(saved);
  }
}

TEST_F(ScriptedBoard, UnwritableSaveFileIsReported) {
  react = [&](const std::string&) { Reply("\x04"); };
  chooseSaveFile = [] { return std::string("/nonexistent/dir/x.bas"); };
  EXPECT_EQ(Receive(), XmResult::Completed);
  EXPECT_EQ(messages, "\r      Exception writing to file /nonexistent/dir/x.bas      \r      (2)  \"No such file or "
                      "directory\"      \r");
}

TEST_F(ScriptedBoard, StartClearsTheFlagsAndCancel) {
  xmodem->XmCancel = true;
  react = [&](const std::string&) { Reply("\x04"); };
  chooseSaveFile = [] { return std::string(); };
  EXPECT_EQ(Receive(), XmResult::Completed);
  EXPECT_FALSE(xmodem->XmCancel);
  EXPECT_FALSE(st.XmSendFlag);
  EXPECT_FALSE(st.XmAnyFlag);
  EXPECT_EQ(sent, "\x15\x06");
}

}  // namespace
