// SPDX-License-Identifier: MIT
// The termios port on a pseudo-terminal, and the serial worker against a
// scripted device: failure codes, partial writes, the pause handshake and a
// port call that hangs.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>
#include <thread>

#include "fake_serial_port.h"
#include "pty_pair.h"
#include "wait_for.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/port_termios.h"
#include "serial/serial_worker.h"
#include "serial/wake.h"

namespace {

// ---- the termios port ------------------------------------------------------

struct LineCase {
  const char* name;
  PortSettings settings;
  tcflag_t size;
  bool parenb, parodd, cstopb;
  speed_t speed;  // B0: no constant, set as a rate of its own
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PosixPortSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(PosixPortSettings, LaysRawModeAndTheLineSettings) {
  const LineCase& c = GetParam();
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | INPCK;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_cflag = CS8 | PARENB | CRTSCTS | CSTOPB;
  const speed_t sp = LayLineSettings(t, c.settings);
  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  EXPECT_EQ(bool(t.c_cflag & PARENB), c.parenb);
  EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd);
  EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(sp, c.speed);
}

TEST_P(PosixPortSettings, AppliesThemToADevice) {
  const LineCase& c = GetParam();
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  auto port = MakePosixSerialPort();
  ASSERT_EQ(port->Open(pty.slavePath()), 0);
  ASSERT_EQ(port->SetupBuffers(), 0);
  ASSERT_EQ(port->Apply(c.settings), 0);
  ASSERT_EQ(port->SetNonBlockingReads(), 0);

  // The master side reads the slave's settings. A pseudo-terminal forces 8
  // data bits without parity, so only the rest can be seen here.
  termios t{};
  ASSERT_EQ(tcgetattr(pty.masterFd(), &t), 0);
  EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  if (c.speed != B0) {
    EXPECT_EQ(cfgetospeed(&t), c.speed);
  } else {
    EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t(0010000));  // BOTHER: a rate of its own
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PosixPortSettings,
    ::testing::Values(LineCase{"b38400_8N1", {38400, 8, 0, 1}, CS8, false, false, false, B38400},
                      LineCase{"b9600_7E2", {9600, 7, 2, 2}, CS7, true, false, true, B9600},
                      LineCase{"b115200_8O1", {115200, 8, 1, 1}, CS8, true, true, false, B115200},
                      LineCase{"b250000_custom", {250000, 8, 0, 1}, CS8, false, false, false, B0},
                      LineCase{"b31250_6N2", {31250, 6, 0, 2}, CS6, false, false, true, B0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosixPort, RefusesWhatCannotBeApplied) {
  PtyPair pty;
  auto port = MakePosixSerialPort();
  ASSERT_EQ(port->Open(pty.slavePath()), 0);
  EXPECT_EQ(port->Apply({0, 8, 0, 1}), EINVAL);  // baud never set
  EXPECT_EQ(port->Apply({9600, 9, 0, 1}), EINVAL);
  EXPECT_EQ(port->Apply({9600, 8, 0, 3}), EINVAL);

  EXPECT_EQ(port->Open("/nonexistent/ttyUSB9"), ENOENT);
  EXPECT_FALSE(port->IsOpen());
  ASSERT_EQ(port->Open("/dev/null"), ENOTTY);  // exclusive use needs a terminal
}

TEST(PosixPort, OpensForExclusiveUse) {
  PtyPair pty;
  auto port = MakePosixSerialPort();
  ASSERT_EQ(port->Open(pty.slavePath()), 0);
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    EXPECT_EQ(errno, EBUSY);  // an ordinary user is turned away
    return;
  }
  // The superuser may open it anyway; the device says it is held exclusively.
  int excl = 0;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1);
  ::close(fd);
}

// Two programs on one device split the board's replies between them. The
// exclusive mode does not stop the superuser; the advisory lock that serial
// programs take does.
TEST(PosixPort, APortHeldByAnotherOpenIsBusy) {
  PtyPair pty;
  const std::string path = pty.slavePath();
  auto first = MakePosixSerialPort();
  auto second = MakePosixSerialPort();
  ASSERT_EQ(first->Open(path), 0);
  EXPECT_EQ(second->Open(path), EBUSY);
  EXPECT_FALSE(second->IsOpen());
  first->Close();
  EXPECT_EQ(second->Open(path), 0) << "free again once closed";
  second->Close();

  // Another program that holds only the lock; its device is left as it was.
  const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(first->Open(path), EBUSY);
  EXPECT_FALSE(first->IsOpen());
  int excl = 1;
  EXPECT_EQ(ioctl(other, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0);
  ::close(other);
  EXPECT_EQ(first->Open(path), 0);
}

TEST(PosixPort, ABusyPortIsReportedByNameAsInUse) {
  PtyPair pty;
  const std::string path = pty.slavePath();
  const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  Link link;
  Connection conn(link, MakePosixSerialPort());
  std::vector<std::string> shown;
  conn.showMessage = [&](const std::string& t) { shown.push_back(t); };
  conn.OpenPort(path, 115200, 8, 0, 1);
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Serial I/O error: CreateFile failed\r(16)  \"Device or resource busy\"\rPort: " + path +
                          " is in use by another program");
  ::close(other);
}

TEST(PosixPort, QueueReadWriteLinesAndHangUp) {
  PtyPair pty;
  auto port = MakePosixSerialPort();
  ASSERT_EQ(port->Open(pty.slavePath()), 0);
  ASSERT_EQ(port->SetupBuffers(), 0);
  ASSERT_EQ(port->Apply({38400, 8, 0, 1}), 0);
  ASSERT_EQ(port->SetNonBlockingReads(), 0);

  IoResult q = port->BytesWaiting();
  EXPECT_EQ(q.err, 0);
  EXPECT_EQ(q.count, 0);
  uint8_t buf[64];
  IoResult r = port->Read(buf, 10);  // nothing queued: returns at once, no failure
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.count, 0);

  ASSERT_TRUE(pty.write("abcdef"));
  ASSERT_TRUE(WaitFor([&] { return port->BytesWaiting().count == 6; }));
  r = port->Read(buf, 4);
  ASSERT_EQ(r.count, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
  EXPECT_EQ(port->BytesWaiting().count, 2);

  IoResult w = port->Write(reinterpret_cast<const uint8_t*>("xyz"), 3);
  EXPECT_EQ(w.err, 0);
  EXPECT_EQ(w.count, 3);
  EXPECT_EQ(pty.read(3, std::chrono::milliseconds(1000)), "xyz");

  ModemLines lines;
  EXPECT_NE(port->GetModemLines(lines), 0);  // no modem lines on a pseudo-terminal
  EXPECT_EQ(port->SetBreak(true), 0);
  EXPECT_EQ(port->SetBreak(false), 0);

  pty.closeMaster();
  q = port->BytesWaiting();
  EXPECT_TRUE(q.hangup);
  EXPECT_EQ(q.err, EIO);
  r = port->Read(buf, 4);
  EXPECT_NE(r.err, 0);
  w = port->Write(buf, 1);
  EXPECT_NE(w.err, 0);

  port->Close();
  port->Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(port->BytesWaiting().notOpen);
  EXPECT_TRUE(port->Write(buf, 1).notOpen);
}

TEST(PosixPort, CloseWhileAnotherThreadWorksThePort) {
  PtyPair pty;
  auto port = MakePosixSerialPort();
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::thread worker([&] {
    uint8_t b[16];
    while (!done.load()) {
      IoResult q = port->BytesWaiting();
      if (!q.notOpen && q.err != 0) ++odd;
      IoResult r = port->Read(b, 16);
      if (!r.notOpen && r.err != 0) ++odd;
    }
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(port->Open(pty.slavePath()), 0);
    SleepMs(1);
    port->Close();
  }
  done = true;
  worker.join();
  EXPECT_EQ(odd.load(), 0);  // every call saw either the open device or none
}

TEST(PosixPort, WaitForIoEndsOnBytesOnTheWakeUpOrAfterTheTimeOut) {
  PtyPair pty;
  auto port = MakePosixSerialPort();
  ASSERT_EQ(port->Open(pty.slavePath()), 0);
  ASSERT_EQ(port->Apply({38400, 8, 0, 1}), 0);
  auto wake = MakeWakeSignal();

  uint64_t start = TickMs();
  EXPECT_FALSE(port->WaitForIo(30, *wake, false));
  EXPECT_GE(ElapsedMs(start), 29);

  wake->Signal();
  start = TickMs();
  EXPECT_FALSE(port->WaitForIo(5000, *wake, false));
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_FALSE(wake->Wait(0)) << "the wait took the wake-up";

  ASSERT_TRUE(pty.write("x"));
  EXPECT_TRUE(port->WaitForIo(5000, *wake, false));
  uint8_t b;
  ASSERT_EQ(port->Read(&b, 1).count, 1);
  EXPECT_TRUE(port->WaitForIo(5000, *wake, true)) << "room to write";

  port->Close();
  wake->Signal();
  EXPECT_FALSE(port->WaitForIo(5000, *wake, false));
}

// A worker on a real port with nothing to do waits without passes (it never
// counts as stuck meanwhile), and still takes bytes from the board, sends
// queued bytes and leaves for a disconnect at once.
TEST(Worker, IdleOnARealPortWaitsWithoutPassesYetAnswersAtOnce) {
  PtyPair pty;
  Link link;
  Connection conn(link, MakePosixSerialPort());
  SerialWorker worker(link, conn.Port());
  ASSERT_TRUE(WaitFor([&] { return link.SerialLoopTime.load() != 0; }));
  conn.ConnectTo(pty.slavePath(), 38400, "8-N-1");
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);

  for (int round = 0; round < 3; ++round) {
    // Quiet: it waits without a time-out, and is not "stuck" meanwhile.
    ASSERT_TRUE(WaitFor([&] { return link.SerialLoopTime.load() == kParkedLoopTime; })) << round;
    SleepMs(350);
    EXPECT_LE(ElapsedMs(link.SerialLoopTime.load()), 300) << round;
    EXPECT_EQ(link.PendingError.load(), 0);

    ASSERT_TRUE(pty.write("ab"));
    ASSERT_TRUE(WaitFor([&] { return link.RxWaiting() == 2; })) << round;
    link.DiscardRx();
    ASSERT_TRUE(link.QueueTx("cd"));
    EXPECT_EQ(pty.read(2, std::chrono::milliseconds(2000)), "cd") << round;
  }

  const uint64_t start = TickMs();
  conn.ClosePort();
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  EXPECT_LT(ElapsedMs(start), 1000) << "the quiet handshake waited out a rest";
  // Offline it rests too, and a new connection wakes it.
  SleepMs(100);
  EXPECT_LE(ElapsedMs(link.SerialLoopTime.load()), 300);
  conn.ConnectTo(pty.slavePath(), 38400, "8-N-1");
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  ASSERT_TRUE(pty.write("e"));
  EXPECT_TRUE(WaitFor([&] { return link.RxWaiting() == 1; }));
}

// ---- the definition text -----------------------------------------------------

TEST(CommDefinition, TextAndBack) {
  EXPECT_EQ(CommDefinition(38400, 8, 2, 2), std::string("baud=38400 parity=e data=8 stop=2\0", 34));
  EXPECT_EQ(CommDefinition(9600, 7, 1, 1), std::string("baud=9600 parity=o data=7 stop=1\0", 33));
  EXPECT_EQ(CommDefinition(115200, 8, 0, 1), std::string("baud=115200 parity=n data=8 stop=1\0", 35));
  EXPECT_EQ(CommDefinition(2400, 8, -1, 1), std::string("baud=2400 data=8 stop=1\0", 24));

  PortSettings s{0, 0, 0, 0};
  ASSERT_EQ(ReadCommDefinition(CommDefinition(38400, 8, 2, 2), s), 0);
  EXPECT_EQ(s.baud, 38400);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.stopBits, 2);

  const char* bad[] = {"baud=0 data=8 stop=1", "baud=9600 data=9 stop=1", "baud=9600 data=8 stop=3",
                       "baud=9600 parity=x data=8 stop=1", "baud=96k0 data=8 stop=1", "speed=9600",
                       "baud= data=8"};
  for (const char* text : bad) {
    PortSettings keep{1200, 7, 1, 2};
    EXPECT_EQ(ReadCommDefinition(text, keep), EINVAL) << text;
    EXPECT_EQ(keep.baud, 1200) << text;  // a refused text changes nothing
  }
}

// ---- the serial worker against a scripted device -----------------------------

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<Link>();
    worker = std::make_unique<SerialWorker>(*link, port);
    ASSERT_TRUE(WaitFor([&] { return link->SerialLoopTime.load() != 0; }));
  }
  void TearDown() override { worker.reset(); }
  void GoOnline() {
    ASSERT_EQ(port.Open("/dev/fake"), 0);
    link->ConnState.store(LinkState::Online);
  }

  FakeSerialPort port;
  std::unique_ptr<Link> link;
  std::unique_ptr<SerialWorker> worker;
};

struct FailureCase {
  const char* name;
  void (*arrange)(FakeSerialPort&, Link&);
  int32_t code;
  int32_t osCode;  // -1: not looked at (a raised exception)
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WorkerFailure : public WorkerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailure, GoesOfflineClosesAndLeavesTheCode) {
  const FailureCase& c = GetParam();
  link->ErrorData[1].store(77);  // words the worker does not set keep their value
  GoOnline();
  c.arrange(port, *link);
  // The worker goes offline first, then records the code and closes.
  ASSERT_TRUE(WaitFor([&] { return link->ConnState.load() == LinkState::Offline && link->PendingError.load() != 0 && !port.IsOpen(); }));
  EXPECT_EQ(link->PendingError.load(), c.code);
  if (c.osCode >= 0) {
    EXPECT_EQ(link->ErrorData[0].load(), c.osCode);
  }
  EXPECT_EQ(link->ErrorData[1].load(), 77);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.closes.load(), 1);
  EXPECT_TRUE(WaitFor([&] { return link->BusyStage.load() == 0 && !link->SerialInRead && !link->SerialInWrite; }));
  // Idle afterwards: no further calls on the closed device, no new report.
  link->PendingError.store(0);
  SleepMs(80);
  EXPECT_EQ(link->PendingError.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, WorkerFailure,
    ::testing::Values(
        FailureCase{"QueueFails", [](FakeSerialPort& p, Link&) { p.queueErr = EIO; }, 101, EIO},
        FailureCase{"QueueRaises", [](FakeSerialPort& p, Link&) { p.queueThrows = true; }, 102, -1},
        FailureCase{"ReadFails",
                    [](FakeSerialPort& p, Link&) {
                      p.readErr = EPROTO;
                      p.Deliver("x");
                    },
                    103, EPROTO},
        FailureCase{"ReadRaises",
                    [](FakeSerialPort& p, Link&) {
                      p.readThrows = true;
                      p.Deliver("x");
                    },
                    104, -1},
        FailureCase{"WriteFails",
                    [](FakeSerialPort& p, Link& l) {
                      p.writeErr = EPIPE;
                      l.QueueTx("lost");
                    },
                    105, EPIPE},
        FailureCase{"WriteRaises",
                    [](FakeSerialPort& p, Link& l) {
                      p.writeThrows = true;
                      l.QueueTx("lost");
                    },
                    106, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Worker, StoredBytesWakeTheUserInterfaceOnceUntilTaken) {
  FakeSerialPort port;
  auto link = std::make_unique<Link>();
  std::atomic<int> calls{0};
  link->onRxStored = [&] { ++calls; };
  SerialWorker worker(*link, port);
  ASSERT_EQ(port.Open("/dev/fake"), 0);
  link->ConnState.store(LinkState::Online);
  port.Deliver("abc");
  ASSERT_TRUE(WaitFor([&] { return calls.load() == 1 && link->RxWaiting() == 3; }));
  port.Deliver("def");
  ASSERT_TRUE(WaitFor([&] { return link->RxWaiting() == 6; }));
  EXPECT_EQ(calls.load(), 1);
  link->RxWakeupTaken();
  port.Deliver("g");
  EXPECT_TRUE(WaitFor([&] { return calls.load() == 2; }));
}

TEST_F(WorkerTest, AFullRingLeavesTheRestWithTheDeviceUntilThePumpTakesBytes) {
  std::vector<uint8_t> fill(kRxRingSize - 1 - 10, 'f');
  link->PushRx(fill.data(), int32_t(fill.size()));
  GoOnline();
  port.Deliver(std::string(100, 'x'));
  ASSERT_TRUE(WaitFor([&] { return link->RxWaiting() == kRxRingSize - 1; }));
  SleepMs(60);
  EXPECT_EQ(port.BytesWaiting().count, 90) << "nothing dropped: the device keeps what does not fit";
  EXPECT_EQ(link->RxWaiting(), kRxRingSize - 1);

  link->DiscardRx();
  ASSERT_TRUE(WaitFor([&] { return link->RxWaiting() == 90; }));
  EXPECT_EQ(port.BytesWaiting().count, 0);
}

TEST_F(WorkerTest, FailedWriteLosesItsBytesPartialWriteKeepsTheRest) {
  GoOnline();
  port.writeAccept = 100;  // the driver takes 100 bytes at a time
  std::string sent;
  for (int i = 0; i < 6; ++i) {
    std::string piece(255, char('a' + i));
    ASSERT_TRUE(link->QueueTx(piece));
    sent += piece;
  }
  ASSERT_TRUE(WaitFor([&] { return port.Written().size() == sent.size(); }));
  EXPECT_EQ(port.Written(), sent);
  EXPECT_GT(link->LastTxTime.load(), 0u);

  port.writeErr = EIO;
  ASSERT_TRUE(link->QueueTx("gone"));
  ASSERT_TRUE(WaitFor([&] { return link->ConnState.load() == LinkState::Offline && link->PendingError.load() != 0; }));
  EXPECT_EQ(link->TxWaiting(), 0);
  EXPECT_EQ(link->PendingError.load(), kWriteFailed);
}

TEST_F(WorkerTest, OfflineAndPausedItLeavesThePortAlone) {
  ASSERT_EQ(port.Open("/dev/fake"), 0);
  port.Deliver("data");
  SleepMs(80);
  EXPECT_EQ(port.workerCalls.load(), 0);  // offline

  link->ConnState.store(LinkState::Online);
  ASSERT_TRUE(WaitFor([&] { return link->RxWaiting() == 4; }));

  link->SerialPause.store(true);
  link->SerialSync.store(3);
  const uint64_t start = TickMs();
  ASSERT_TRUE(WaitFor([&] { return link->SerialSync.load() == 0; }, 300));
  EXPECT_LE(ElapsedMs(start), 150);
  const int calls = port.workerCalls.load();
  port.Deliver("more");
  SleepMs(80);
  EXPECT_EQ(port.workerCalls.load(), calls);
  EXPECT_EQ(link->RxWaiting(), 4);

  link->ResumeSerial();
  EXPECT_TRUE(WaitFor([&] { return link->RxWaiting() == 8; }));
}

TEST_F(WorkerTest, AHangingReadShowsAsBusyAndBlocksConnect) {
  Connection conn(*link, std::make_unique<FakeSerialPort>());
  int dialogs = 0;
  conn.runConnectDialog = [&](std::string&, int32_t&, std::string&) {
    ++dialogs;
    return false;
  };
  GoOnline();
  port.readDelayMs = 600;
  port.Deliver("x");
  ASSERT_TRUE(WaitFor([&] { return link->BusyStage.load() == kBusyRead; }));
  EXPECT_TRUE(link->SerialInRead.load());
  ASSERT_TRUE(WaitFor([&] { return ElapsedMs(link->SerialLoopTime.load()) > 300; }));

  conn.ConnectCommand(true);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(link->PendingError.load(), kErrBusy);
  EXPECT_EQ(link->ErrorData[0].load(), kBusyRead);
  EXPECT_EQ(link->ErrorData[1].load(), 1);
  EXPECT_EQ(link->ErrorData[2].load(), 0);
  std::array<int32_t, 4> d{link->ErrorData[0].load(), link->ErrorData[1].load(), link->ErrorData[2].load(), 0};
  const std::string text = PendingErrorText(kErrBusy, d, "");
  EXPECT_NE(text.find("Communications System (Serial Receive) is Busy"), std::string::npos);
  EXPECT_NE(text.find("Waiting on function:  Read Data"), std::string::npos);

  // Once the read returns, the worker goes on and CONNECT works again.
  ASSERT_TRUE(WaitFor([&] { return link->RxWaiting() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return ElapsedMs(link->SerialLoopTime.load()) < 100; }));
  conn.ConnectCommand(true);
  EXPECT_EQ(dialogs, 1);
}

// ---- failures after a close ----------------------------------------------------

// The worker is inside a read that hangs and then fails, when the port is
// closed under it: by the user, or by the device check that found the node
// gone. The failure that comes after the close is no news: the user hears
// nothing, the device check's own report comes once. (The read hangs for
// less time than a close waits for the worker, so that no busy report
// comes into it.)
TEST(FailureAfterClose, StaysSilent) {
  for (const bool byUser : {true, false}) {
    SCOPED_TRACE(byUser ? "closed by the user" : "closed by the device check");
    Link link;
    auto owned = std::make_unique<FakeSerialPort>();
    FakeSerialPort& port = *owned;
    Connection conn(link, std::move(owned));
    ErrorReporter reporter(link, conn);
    std::atomic<bool> present{true};
    reporter.deviceExists = [&](const std::string&) { return present.load(); };
    SerialWorker worker(link, conn.Port());
    ASSERT_TRUE(WaitFor([&] { return link.SerialLoopTime.load() != 0; }));
    conn.ConnectTo("ttyFAKE", 115200, "8-N-1");
    ASSERT_EQ(link.ConnState.load(), LinkState::Online);

    port.readDelayMs = 300;
    port.readErr = EIO;
    port.Deliver("x");
    ASSERT_TRUE(WaitFor([&] { return link.BusyStage.load() == kBusyRead; }));
    std::vector<std::string> reported;
    if (byUser) {
      conn.DisconnectCommand();
    } else {
      present = false;
      reported = reporter.Tick();
    }
    EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
    // The read comes back with its error; the timer goes on ticking.
    ASSERT_TRUE(WaitFor([&] { return port.workerCalls.load() > 0 && link.BusyStage.load() == kBusyNone &&
                                     !link.SerialInRead.load(); }, 5000));
    for (int tick = 0; tick < 6; ++tick) {
      for (auto& t : reporter.Tick()) reported.push_back(t);
      SleepMs(100);
    }
    if (byUser) {
      EXPECT_TRUE(reported.empty()) << reported.front();
    } else {
      ASSERT_EQ(reported.size(), 1u) << reported.back();
      EXPECT_EQ(reported[0], DeviceMissingText("ttyFAKE"));
    }
    EXPECT_EQ(link.PendingError.load(), 0);
    EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  }
}

// The worker meets the loss of the device just as the device check finds
// its node gone, after the check saw the line up and before it closed the
// port: still one loss, one report.
TEST(FailureAfterClose, AFailureJustBeforeTheDeviceCheckClosesGivesOneReport) {
  Link link;
  auto owned = std::make_unique<FakeSerialPort>();
  FakeSerialPort& port = *owned;
  Connection conn(link, std::move(owned));
  ErrorReporter reporter(link, conn);
  bool present = true;
  reporter.deviceExists = [&](const std::string&) {
    if (!present) {
      port.readErr = EIO;
      port.Deliver("x");
      WaitFor([&] { return link.PendingError.load() != 0; }, 5000);
    }
    return present;
  };
  SerialWorker worker(link, conn.Port());
  ASSERT_TRUE(WaitFor([&] { return link.SerialLoopTime.load() != 0; }));
  conn.ConnectTo("ttyFAKE", 115200, "8-N-1");
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  EXPECT_TRUE(reporter.Tick().empty());

  present = false;
  std::vector<std::string> reported = reporter.Tick();
  for (int tick = 0; tick < 4; ++tick) {
    SleepMs(100);
    for (auto& t : reporter.Tick()) reported.push_back(t);
  }
  EXPECT_EQ(reported.size(), 1u) << reported.back();
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
}

// ---- a board that stops reading ----------------------------------------------------

// The board takes nothing: the device's output queue fills and the writes
// are refused for now. The bytes wait, the line stays up, nothing is
// reported; once the board reads again every byte arrives, in order.
TEST(StalledBoard, AFullOutputQueueHoldsTheBytesAndKeepsTheLine) {
  PtyPair board;
  ASSERT_TRUE(board.ok());
  Link link;
  Connection conn(link);
  std::vector<std::string> shown;
  conn.showMessage = [&](const std::string& t) { shown.push_back(t); };
  ErrorReporter reporter(link, conn);
  SerialWorker worker(link, conn.Port());
  ASSERT_TRUE(WaitFor([&] { return link.SerialLoopTime.load() != 0; }));
  conn.ConnectTo(board.slavePath(), 115200, "8-N-1");
  ASSERT_EQ(link.ConnState.load(), LinkState::Online) << (shown.empty() ? "" : shown.back());

  // Numbered lines, ten at a time, until the queue no longer drains for a
  // whole second.
  std::string queued;
  uint64_t refusedSince = 0;
  for (int line = 0; queued.size() < (8u << 20);) {
    std::string piece;
    for (int i = 0; i < 10; ++i) {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "line %07d\r\n", line + i);
      piece.append(text, size_t(n));
    }
    if (link.QueueTx(piece)) {
      queued += piece;
      line += 10;
      refusedSince = 0;
      continue;
    }
    if (refusedSince == 0) refusedSince = TickMs();
    if (ElapsedMs(refusedSince) > 1000) break;
    SleepMs(20);
  }
  ASSERT_LT(queued.size(), 8u << 20) << "the board's side never filled";

  std::vector<std::string> reported;
  for (int tick = 0; tick < 3; ++tick) {
    for (auto& t : reporter.Tick()) reported.push_back(t);
    SleepMs(100);
  }
  EXPECT_EQ(link.ConnState.load(), LinkState::Online);
  EXPECT_EQ(link.PendingError.load(), 0);
  EXPECT_TRUE(reported.empty()) << reported.front();
  EXPECT_GT(link.TxWaiting(), 0);

  const std::string got = board.read(queued.size(), std::chrono::milliseconds(20000));
  EXPECT_EQ(got.size(), queued.size());
  EXPECT_TRUE(got == queued) << "bytes lost or out of order";
  EXPECT_EQ(link.ConnState.load(), LinkState::Online);
  EXPECT_TRUE(reporter.Tick().empty());
  conn.DisconnectCommand();
}

}  // namespace
