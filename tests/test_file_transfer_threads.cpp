// SPDX-License-Identifier: MIT
// The file-transfer engine (XMODEM, XMODEM-CRC, XMODEM-1K, YMODEM) against
// lrzsz's sx, sb, rx and rb on a pseudo-terminal, through a relay that can
// damage and drop bytes; and against a scripted peer on a stepped clock for
// what lrzsz never does (checksum fallback, repeats, cancels, refusals).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "transfer/file_transfer.h"
#include "lrzsz_peer.h"
#include "transfer_line.h"

using namespace xfer;
using namespace xm;

namespace {


// Random bytes whose last byte is not the padding byte, so a received file
// with its padding removed must equal the original exactly.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  if (!s.empty() && uint8_t(s.back()) == SUB) s.back() = 'x';
  return s;
}

// Moves the engine along as the window would: received bytes in, time-outs
// stepped, until it lets go of the line or the limit passes.
bool Drive(Link& link, FileTransfer& ft, int64_t limitMs, const std::function<void()>& each = {}) {
  const uint64_t start = TickMs();
  uint8_t buf[4096];
  while (ft.OwnsLine()) {
    if (ElapsedMs(start) > limitMs) return false;
    size_t n = 0;
    while (n < sizeof buf && link.PopRx(buf[n])) ++n;
    if (n) ft.Feed(buf, n, TickMs());
    ft.Step(TickMs());
    if (each) each();
    if (!n) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class LrzszPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/skelbo-transfer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(BuildNoFlushLibrary(dir_));
  }
  static void TearDownTestSuite() {
    if (std::getenv("SKELBO_KEEP_TRANSFER_DIR")) return;
    std::system(("rm -rf " + dir_).c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    link.ConnState = LinkState::Online;
    caseDir = dir_ + "/case" + std::to_string(++caseCount_);
    peerDir = caseDir + "/peer";
    ourDir = caseDir + "/ours";
    mkdir(caseDir.c_str(), 0755);
    mkdir(peerDir.c_str(), 0755);
    mkdir(ourDir.c_str(), 0755);
  }

  // An lrzsz program on the far side of the line, working in peerDir.
  std::unique_ptr<ChildProcess> Peer(const std::string& command) {
    const std::string sh = LrzszCommand(dir_, peerDir, command);
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", sh}, pty.slavePath(),
                                          caseDir + "/peer.err");
  }

  static inline std::string dir_;
  static inline int caseCount_ = 0;
  PtyPair pty;
  Link link;
  TransferFiles files;
  std::string caseDir, peerDir, ourDir;
};

// --- against lrzsz ------------------------------------------------------------

struct PeerCase {
  const char* name;
  Protocol protocol;
  const char* command;  // the lrzsz program and its options
};

const std::vector<size_t> kSizes = {0, 1, 127, 128, 129, 1023, 1024, 1025, 1 << 20};

class ReceiveFromLrzsz : public LrzszPeer, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(ReceiveFromLrzsz, EverySizeArrivesByteExact) {
  const PeerCase& pc = GetParam();
  for (size_t size : kSizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string name = "file" + std::to_string(size) + ".bin";
    const std::string data = RandomBytes(size, unsigned(size) + 7);
    WriteFile(peerDir + "/" + name, data);
    LinePump pump(link, pty.masterFd());
    pump.start();
    auto peer = Peer(std::string(pc.command) + " " + name);
    FileTransfer ft(link, files);
    const bool batch = pc.protocol == Protocol::Ymodem;
    const std::string target = batch ? ourDir : ourDir + "/" + name;
    ft.StartReceive(pc.protocol, target, false, TickMs());
    ASSERT_TRUE(Drive(link, ft, 120000));
    EXPECT_TRUE(peer->wait(10000));
    pump.stop();
    ASSERT_TRUE(ft.Succeeded()) << ft.ResultText() << "\n" << ReadFile(caseDir + "/peer.err");
    bool exists = false;
    const std::string got = ReadFile(ourDir + "/" + name, &exists);
    ASSERT_TRUE(exists);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_FALSE(Exists(ourDir + "/" + name + ".part"));
    if (batch) {
      struct stat a, b;
      ASSERT_EQ(::stat((peerDir + "/" + name).c_str(), &a), 0);
      ASSERT_EQ(::stat((ourDir + "/" + name).c_str(), &b), 0);
      EXPECT_EQ(a.st_mtime, b.st_mtime);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, ReceiveFromLrzsz,
                         ::testing::Values(PeerCase{"sx", Protocol::Xmodem, "sx -q"},
                                           PeerCase{"sx1K", Protocol::Xmodem1K, "sx -q --xmodem -k"},
                                           PeerCase{"sb", Protocol::Ymodem, "sb -q"}),
                         [](const auto& info) { return std::string(info.param.name); });

class SendToLrzsz : public LrzszPeer, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(SendToLrzsz, EverySizeArrivesByteExact) {
  const PeerCase& pc = GetParam();
  for (size_t size : kSizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string name = "file" + std::to_string(size) + ".bin";
    const std::string data = RandomBytes(size, unsigned(size) + 11);
    WriteFile(ourDir + "/" + name, data);
    LinePump pump(link, pty.masterFd());
    pump.start();
    const bool batch = pc.protocol == Protocol::Ymodem;
    auto peer = Peer(std::string(pc.command) + (batch ? "" : " " + name));
    FileTransfer ft(link, files);
    ft.StartSend(pc.protocol, {ourDir + "/" + name}, TickMs());
    ASSERT_TRUE(Drive(link, ft, 120000));
    EXPECT_TRUE(peer->wait(10000));
    pump.stop();
    ASSERT_TRUE(ft.Succeeded()) << ft.ResultText() << "\n" << ReadFile(caseDir + "/peer.err");
    EXPECT_EQ(peer->exitCode(), 0);
    bool exists = false;
    const std::string got = ReadFile(peerDir + "/" + name, &exists);
    ASSERT_TRUE(exists);
    if (batch) {
      EXPECT_EQ(got.size(), data.size());
      EXPECT_TRUE(got == data);
      struct stat a, b;
      ASSERT_EQ(::stat((ourDir + "/" + name).c_str(), &a), 0);
      ASSERT_EQ(::stat((peerDir + "/" + name).c_str(), &b), 0);
      EXPECT_EQ(a.st_mtime, b.st_mtime);
    } else {
      // XMODEM carries no size: the receiver keeps the padding of the last
      // block, whole 128-byte blocks of SUB after the data.
      ASSERT_GE(got.size(), data.size());
      EXPECT_TRUE(got.compare(0, data.size(), data) == 0);
      EXPECT_EQ(got.size() % 128, 0u);
      EXPECT_LT(got.size() - data.size(), 1024u);
      EXPECT_EQ(got.find_first_not_of(char(SUB), data.size()), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, SendToLrzsz,
                         ::testing::Values(PeerCase{"rx", Protocol::Xmodem, "rx -q"},
                                           PeerCase{"rxCrc", Protocol::Xmodem, "rx -q -c"},
                                           PeerCase{"rxCrc1K", Protocol::Xmodem1K, "rx -q -c"},
                                           PeerCase{"rb", Protocol::Ymodem, "rb -q"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LrzszPeer, YmodemBatchOfThreeFilesBothWays) {
  const std::vector<std::string> names = {"one.txt", "two.bin", "three"};
  std::vector<std::string> datas = {"hello\n", RandomBytes(5000, 1), RandomBytes(1025, 2)};
  {
    for (size_t i = 0; i < names.size(); ++i) WriteFile(ourDir + "/" + names[i], datas[i]);
    LinePump pump(link, pty.masterFd());
    pump.start();
    auto peer = Peer("rb -q");
    FileTransfer ft(link, files);
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(ourDir + "/" + n);
    ft.StartSend(Protocol::Ymodem, paths, TickMs());
    ASSERT_TRUE(Drive(link, ft, 60000));
    EXPECT_TRUE(peer->wait(10000));
    pump.stop();
    ASSERT_TRUE(ft.Succeeded()) << ft.ResultText();
    EXPECT_EQ(ft.Progress().filesDone, 3);
    EXPECT_EQ(ft.ResultText().rfind("3 files, 6 031 bytes sent in ", 0), 0u) << ft.ResultText();
    for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(ReadFile(peerDir + "/" + names[i]) == datas[i]) << names[i];
  }
  {
    const std::string back = ourDir + "/back";
    mkdir(back.c_str(), 0755);
    LinePump pump(link, pty.masterFd());
    pump.start();
    auto peer = Peer("sb -q one.txt two.bin three");
    FileTransfer ft(link, files);
    ft.StartReceive(Protocol::Ymodem, back, false, TickMs());
    ASSERT_TRUE(Drive(link, ft, 60000));
    EXPECT_TRUE(peer->wait(10000));
    pump.stop();
    ASSERT_TRUE(ft.Succeeded()) << ft.ResultText();
    ASSERT_EQ(ft.Received().size(), 3u);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(ReadFile(back + "/" + names[i]) == datas[i]) << names[i];
  }
}

// A relay that damages bytes on the way: each filter gets what one read or
// write carried, and counts the bytes it has seen.
struct Relay {
  size_t seen = 0;
  std::vector<size_t> flipAt;  // positions whose byte is inverted
  std::vector<size_t> dropAt;  // positions whose byte is removed
  bool flipAll = false;         // every 60th byte, for a line too bad to use
  void operator()(std::string& s) {
    std::string out;
    for (char c : s) {
      const size_t at = seen++;
      if (std::find(dropAt.begin(), dropAt.end(), at) != dropAt.end()) continue;
      if (std::find(flipAt.begin(), flipAt.end(), at) != flipAt.end() || (flipAll && at % 60 == 59))
        c = char(~uint8_t(c));
      out += c;
    }
    s = out;
  }
};

TEST_F(LrzszPeer, DamagedAndLostBytesAreSentAgain) {
  const std::string data = RandomBytes(20000, 5);
  WriteFile(peerDir + "/d.bin", data);
  WriteFile(ourDir + "/u.bin", data);
  {  // receiving from sb: damage in block 0, in data blocks, a lost byte
    LinePump pump(link, pty.masterFd());
    Relay relay;
    relay.flipAt = {40, 3000, 7000};
    relay.dropAt = {12000};
    pump.fromBoard = std::ref(relay);
    pump.start();
    auto peer = Peer("sb -q d.bin");
    FileTransfer ft(link, files);
    ft.StartReceive(Protocol::Ymodem, ourDir, false, TickMs());
    ASSERT_TRUE(Drive(link, ft, 120000));
    EXPECT_TRUE(peer->wait(10000));
    pump.stop();
    ASSERT_TRUE(ft.Succeeded()) << ft.ResultText();
    EXPECT_GE(ft.Progress().retries, 3);
    EXPECT_TRUE(ReadFile(ourDir + "/d.bin") == data);
  }
  {  // sending to rb: blocks damaged on the way
    LinePump pump(link, pty.masterFd());
    Relay relay;
    relay.flipAt = {500, 5000, 9000};
    relay.dropAt = {15000};
    pump.toBoard = std::ref(relay);
    pump.start();
    auto peer = Peer("rb -q");
    FileTransfer ft(link, files);
    ft.StartSend(Protocol::Ymodem, {ourDir + "/u.bin"}, TickMs());
    ASSERT_TRUE(Drive(link, ft, 120000));
    EXPECT_TRUE(peer->wait(10000));
    pump.stop();
    ASSERT_TRUE(ft.Succeeded()) << ft.ResultText();
    EXPECT_GE(ft.Progress().retries, 3);
    EXPECT_TRUE(ReadFile(peerDir + "/u.bin") == data);
  }
}

TEST_F(LrzszPeer, HopelessLineFailsAndLeavesNoFile) {
  WriteFile(peerDir + "/d.bin", RandomBytes(20000, 6));
  LinePump pump(link, pty.masterFd());
  Relay relay;
  relay.flipAll = true;  // no 1K block gets through whole
  pump.fromBoard = std::ref(relay);
  pump.start();
  auto peer = Peer("sb -q d.bin");
  FileTransfer ft(link, files);
  ft.StartReceive(Protocol::Ymodem, ourDir, false, TickMs());
  ASSERT_TRUE(Drive(link, ft, 120000));
  pump.stop();
  EXPECT_TRUE(ft.Finished());
  EXPECT_FALSE(ft.Succeeded());
  EXPECT_NE(ft.ResultText().find("too many failures"), std::string::npos) << ft.ResultText();
  EXPECT_FALSE(Exists(ourDir + "/d.bin"));
}

TEST_F(LrzszPeer, CancelFromEitherSideMidway) {
  const std::string data = RandomBytes(200000, 8);
  WriteFile(peerDir + "/big.bin", data);
  {  // we cancel while receiving: sb stops, no partial file stays
    LinePump pump(link, pty.masterFd());
    pump.start();
    auto peer = Peer("sb -q big.bin");
    FileTransfer ft(link, files);
    ft.StartReceive(Protocol::Ymodem, ourDir, false, TickMs());
    ASSERT_TRUE(Drive(link, ft, 60000, [&] {
      if (ft.Active() && ft.Progress().bytesDone > 20000) ft.Cancel("cancelled", TickMs());
    }));
    EXPECT_TRUE(peer->wait(15000));
    pump.stop();
    EXPECT_FALSE(ft.Succeeded());
    EXPECT_EQ(ft.ResultText(), "cancelled");
    EXPECT_NE(peer->exitCode(), 0);
    EXPECT_FALSE(Exists(ourDir + "/big.bin"));
  }
  {  // the sender is interrupted and cancels: we stop and remove the file
    LinePump pump(link, pty.masterFd());
    pump.start();
    auto peer = Peer("sb -q big.bin");
    FileTransfer ft(link, files);
    ft.StartReceive(Protocol::Ymodem, ourDir, false, TickMs());
    bool sent = false;
    ASSERT_TRUE(Drive(link, ft, 60000, [&] {
      if (!sent && ft.Progress().bytesDone > 20000) {
        sent = true;
        ::kill(peer->pid(), SIGTERM);
      }
    }));
    pump.stop();
    EXPECT_FALSE(ft.Succeeded());
    EXPECT_EQ(ft.ResultText(), "cancelled by the sender");
    EXPECT_FALSE(Exists(ourDir + "/big.bin"));
  }
}

// --- a scripted peer on a stepped clock ---------------------------------------

class ScriptedPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skelbo-transfer-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    link.ConnState = LinkState::Online;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  // Everything the engine queued for the line since the last call.
  std::string Sent() {
    std::string s;
    uint8_t buf[256];
    int32_t n;
    while ((n = link.PeekTx(buf, 256)) > 0) {
      s.append(reinterpret_cast<char*>(buf), size_t(n));
      link.ConsumeTx(n);
    }
    return s;
  }
  void In(const std::string& s) { ft.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), now); }
  void Pass(uint64_t ms) {
    now += ms;
    ft.Step(now);
  }

  // A block as an independent sender builds it.
  static std::string Block(uint8_t number, std::string data, bool crc, size_t len = 128) {
    data.resize(len, number == 0 ? '\0' : char(SUB));  // block 0 is padded with NUL
    std::string f(1, char(len == 128 ? SOH : STX));
    f += char(number);
    f += char(255 - number);
    f += data;
    if (crc) {
      const uint16_t c = Crc16(data);
      f += char(c >> 8);
      f += char(c & 0xFF);
    } else {
      uint8_t sum = 0;
      for (unsigned char c : data) sum = uint8_t(sum + c);
      f += char(sum);
    }
    return f;
  }

  std::string dir;
  Link link;
  TransferFiles files;
  FileTransfer ft{link, files};
  uint64_t now = 100000;
};

TEST(Crc16, KnownCheckValue) { EXPECT_EQ(Crc16("123456789"), 0x31C3); }

TEST_F(ScriptedPeer, ReceiverAsksForCrcThenFallsBackToChecksum) {
  const std::string target = dir + "/out.txt";
  ft.StartReceive(Protocol::Xmodem, target, false, now);
  std::string asked = Sent();
  for (int i = 0; i < 3; ++i) {
    Pass(FileTransfer::kAskMs);
    asked += Sent();
  }
  EXPECT_EQ(asked, "CCC\x15");
  In(Block(1, "hello\r\n", false));
  EXPECT_EQ(Sent(), "\x06");
  In(Block(1, "hello\r\n", false));  // our ACK was lost: the same block again
  EXPECT_EQ(Sent(), "\x06");
  In(Block(2, "world", false));
  EXPECT_EQ(Sent(), "\x06");
  In("\x04");  // may be a stray data byte: asked again
  EXPECT_EQ(Sent(), "\x15");
  In("\x04");
  EXPECT_EQ(Sent(), "\x06");
  ASSERT_TRUE(ft.Succeeded()) << ft.ResultText();
  EXPECT_EQ(ReadFile(target), std::string("hello\r\n") + std::string(121, char(SUB)) + "world");
}

TEST_F(ScriptedPeer, PaddingIsKeptWhenAsked) {
  const std::string target = dir + "/out.bin";
  ft.StartReceive(Protocol::Xmodem, target, true, now);
  Sent();
  In(Block(1, "ab\x1a", true));
  In("\x04\x04");
  ASSERT_TRUE(ft.Succeeded());
  EXPECT_EQ(ReadFile(target), "ab" + std::string(126, char(SUB)));
}

TEST_F(ScriptedPeer, DamagedBlockIsAskedAgainAndTenFailuresGiveUp) {
  const std::string target = dir + "/out.bin";
  WriteFile(target, "old contents");
  ft.StartReceive(Protocol::Xmodem1K, target, false, now);
  Sent();
  In(Block(1, std::string(1024, 'a'), true, 1024));
  EXPECT_EQ(Sent(), "\x06");
  std::string bad = Block(2, std::string(1024, 'b'), true, 1024);
  bad[500] ^= 0x10;
  for (int i = 0; i < 9; ++i) {
    In(bad);
    EXPECT_EQ(Sent(), "");  // waits for a quiet line first
    Pass(FileTransfer::kPurgeQuietMs);
    EXPECT_EQ(Sent(), "\x15");
  }
  In(bad);
  EXPECT_TRUE(ft.Finished());
  EXPECT_FALSE(ft.Succeeded());
  EXPECT_EQ(Sent(), "\x18\x18");
  EXPECT_EQ(ft.Progress().retries, 10);
  // The line is swallowed for a second, then let go; the old file stays.
  EXPECT_TRUE(ft.OwnsLine());
  In("junk the sender still sends");
  Pass(FileTransfer::kDrainMs);
  EXPECT_FALSE(ft.OwnsLine());
  EXPECT_EQ(ReadFile(target), "old contents");
  EXPECT_FALSE(Exists(target + ".part"));
}

TEST_F(ScriptedPeer, SenderFollowsTheReceiversChoiceAndHonoursCancel) {
  WriteFile(dir + "/in.bin", std::string(200, 'z'));
  struct Case {
    std::string start;
    std::string firstBlock;
  } cases[] = {
      {"\x15", Block(1, std::string(128, 'z'), false)},
      {"C", Block(1, std::string(128, 'z'), true)},
  };
  for (const auto& c : cases) {
    ft.StartSend(Protocol::Xmodem, {dir + "/in.bin"}, now);
    EXPECT_EQ(Sent(), "");  // no probe: the receiver speaks first
    In("junk" + c.start);
    EXPECT_TRUE(Sent() == c.firstBlock);
    In("\x15");  // damaged on the way: the same block again
    EXPECT_TRUE(Sent() == c.firstBlock);
    In("\x06");
    EXPECT_EQ(Sent().size(), c.firstBlock.size());
    In("\x18\x18");
    EXPECT_TRUE(ft.Finished());
    EXPECT_EQ(ft.ResultText(), "cancelled by the receiver");
    EXPECT_EQ(Sent(), "");
    Pass(FileTransfer::kDrainMs);
  }
}

TEST_F(ScriptedPeer, SenderGivesUpWithoutAnAnswer) {
  WriteFile(dir + "/in.bin", "x");
  ft.StartSend(Protocol::Xmodem1K, {dir + "/in.bin"}, now);
  Pass(FileTransfer::kStartWaitMs);
  EXPECT_TRUE(ft.Finished());
  EXPECT_EQ(ft.ResultText(), "no answer from the receiver");
  EXPECT_EQ(Sent(), "\x18\x18");
}

// A block the transmit ring has no room for goes in as far as it fits; the
// rest waits for the serial worker's report that the ring drained (not
// before), and then the block leaves whole, after what was there.
TEST_F(ScriptedPeer, OutputTheRingCannotTakeWaitsForTheDrainReport) {
  WriteFile(dir + "/in.bin", std::string(3000, 'q'));
  int reports = 0;
  link.onTxDrained = [&] { ++reports; };
  // The worker's side: send up to `max` bytes, then report as it does.
  auto worker = [&](int32_t max) {
    std::string s;
    uint8_t buf[256];
    int32_t n;
    while (max > 0 && (n = link.PeekTx(buf, std::min<int32_t>(256, max))) > 0) {
      s.append(reinterpret_cast<char*>(buf), size_t(n));
      link.ConsumeTx(n);
      max -= n;
    }
    link.TxSent();
    return s;
  };
  const std::string filler(size_t(kTxRingSize - 1 - 500), '.');  // room for 500 bytes
  ASSERT_EQ(link.QueueTxAvailable(filler), filler.size());
  ft.StartSend(Protocol::Xmodem1K, {dir + "/in.bin"}, now);
  In("C");
  EXPECT_EQ(link.TxWaiting(), kTxRingSize - 1);  // filled up
  EXPECT_NE(ft.NextStepAt(), 0u);
  std::string line = worker(1000);
  EXPECT_EQ(reports, 0) << "reported while the ring was still full";
  line += worker(kTxRingSize);
  EXPECT_EQ(reports, 1);
  ft.Step(now);
  line += worker(kTxRingSize);
  EXPECT_TRUE(line == filler + Block(1, std::string(1024, 'q'), true, 1024)) << line.size();
  EXPECT_EQ(reports, 1);
}

TEST_F(ScriptedPeer, ReceivedNamesStayInTheFolder) {
  struct Case {
    std::string raw, stored;
  } cases[] = {
      {"plain.txt", "plain.txt"},      {"../../etc/passwd", "passwd"}, {"/abs/path/x.bin", "x.bin"},
      {"C:\\boot\\u-boot.bin", "u-boot.bin"}, {"D:rel.txt", "rel.txt"}, {"..", "received"},
      {"a\x01" "b\x1b[2J", "a_b_[2J"}, {"dir/", "received"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeReceivedName(c.raw), c.stored) << c.raw;

  // Through the protocol: a file already there is not overwritten, the
  // file is cut to its size and keeps its time stamp.
  WriteFile(dir + "/passwd", "mine");
  ft.StartReceive(Protocol::Ymodem, dir, false, now);
  Sent();
  In(Block(0, std::string("../../etc/passwd") + '\0' + "10 14371536517", true));
  EXPECT_EQ(Sent(), "\x06" "C");
  In(Block(1, "short data and more", true));
  EXPECT_EQ(Sent(), "\x06");
  In("\x04\x04");
  EXPECT_EQ(Sent(), "\x15\x06" "C");
  EXPECT_EQ(ReadFile(dir + "/passwd"), "mine");
  EXPECT_EQ(ReadFile(dir + "/passwd (1)"), "short data");
  struct stat sb;
  ASSERT_EQ(::stat((dir + "/passwd (1)").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mtime, 014371536517);

  // A size of terabytes is only believed as far as the data goes: the file
  // ends short, the transfer fails and the cut file is removed.
  In(Block(0, std::string("huge.bin") + '\0' + "99999999999999", true));
  EXPECT_EQ(Sent(), "\x06" "C");
  In(Block(1, std::string(128, 'h'), true));
  In("\x04\x04");
  EXPECT_TRUE(ft.Finished());
  EXPECT_FALSE(ft.Succeeded());
  EXPECT_NE(ft.ResultText().find("short"), std::string::npos) << ft.ResultText();
  EXPECT_FALSE(Exists(dir + "/huge.bin"));
  EXPECT_EQ(ReadFile(dir + "/passwd (1)"), "short data");
}

}  // namespace
