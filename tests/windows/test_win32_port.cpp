// SPDX-License-Identifier: MIT
// The Win32 port against a fake of the system calls: what the open sequence
// hands the system, the line controls and break a pseudo-terminal cannot
// show, and the failure codes the serial worker turns into reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/port_win32.h"
#include "serial/serial_worker.h"
#include "serial/wake.h"

namespace {

// The status strip's modem-line text for what the connection reads.
std::string ModemText(Connection& c) {
  ModemLines m;
  // The read's success is passed on, so a failed modem query shows as dashes, as the last check
  // below shows.
  const bool ok = c.ReadModemLines(m);
  return ModemLinesText(ok, m.dtr, m.rts, m.cts, m.dsr);
}

// The fake device: one at a time, reset by the fixture.
struct FakeDevice {
  // m guards incoming and written, which the fake's ClearCommError, ReadFile and WriteFile use on
  // the worker's thread while the test fills and reads them.
  std::mutex m;
  std::string path;
  // share starts at 1, so the check for 0 passes only if CreateFileA was called without sharing.
  DWORD access = 0, share = 1, disposition = 0;
  DWORD rxQueue = 0, txQueue = 0;
  DCB block{};
  // Every timeout starts at 1, so each zero the tests check must come from SetCommTimeouts.
  COMMTIMEOUTS timeouts{1, 1, 1, 1, 1};
  std::vector<DWORD> escapes;
  int breaksOn = 0, breaksOff = 0;
  // The fake CreateFileA compares these two to refuse an open while an earlier handle is still
  // open; they are atomic because closes can happen on a thread other than the test's.
  std::atomic<int> opens{0}, closes{0};
  DWORD modemIn = 0, dtrRts = 0;
  std::string incoming, written;
  // A call that fails sets its code as the last error.
  DWORD createErr = 0, stateErr = 0, modemErr = 0;
  // These three are atomic because the test sets them while the worker thread is calling the fake.
  std::atomic<DWORD> queueErr{0}, readErr{0}, writeErr{0};
  // A write that waits this long for the line; one that `purgeCancels` ends
  // early, failed, when the port purges its output.
  std::atomic<int> writeMs{0};
  std::atomic<bool> purgeCancels{false}, purged{false};
  // writesInside counts writes inside the WriteFile wait; closedUnderWrite counts CloseHandle
  // calls made while that count was not zero, which the stuck-write tests require to stay 0.
  std::atomic<int> writesInside{0};
  std::atomic<int> closedUnderWrite{0};
};
// The fake's lambdas capture nothing, so they reach the device only through this pointer, set in
// the fixture's SetUp and cleared in TearDown.
FakeDevice* dev = nullptr;
// Any value other than INVALID_HANDLE_VALUE serves; CloseHandle checks that the port hands back
// the same one.
HANDLE const kHandle = reinterpret_cast<HANDLE>(0x4242);

// Works like a failing Win32 call: the code is left as the last error, so the port's GetLastError
// reads it.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

CommApi FakeApi() {
  CommApi api;
  api.CreateFileA = [](LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                      HANDLE) -> HANDLE {
    // The arguments are recorded before any failure, so checks on them hold for failed opens too.
    dev->path = path;
    dev->access = access;
    dev->share = share;
    dev->disposition = disposition;
    if (dev->createErr) {
      SetLastError(dev->createErr);
      return INVALID_HANDLE_VALUE;
    }
    // Opened without sharing, as the port asks: a second open while a
    // handle is still open is turned away, as a real device's is.
    if (dev->opens.load() > dev->closes.load()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    ++dev->opens;
    return kHandle;
  };
  api.SetupComm = [](HANDLE, DWORD rx, DWORD tx) -> BOOL {
    dev->rxQueue = rx;
    dev->txQueue = tx;
    return TRUE;
  };
  // The block is stored even when the call fails, so the Ignore path still leaves a recorded
  // configuration.
  api.SetCommState = [](HANDLE, LPDCB d) -> BOOL {
    dev->block = *d;
    return dev->stateErr ? Fail(dev->stateErr) : TRUE;
  };
  api.SetCommTimeouts = [](HANDLE, LPCOMMTIMEOUTS t) -> BOOL {
    dev->timeouts = *t;
    return TRUE;
  };
  // Only the input queue length is reported; the error flags and the rest of COMSTAT stay zero.
  api.ClearCommError = [](HANDLE, LPDWORD errors, LPCOMSTAT st) -> BOOL {
    if (DWORD e = dev->queueErr.load()) return Fail(e);
    std::lock_guard<std::mutex> g(dev->m);
    *errors = 0;
    *st = COMSTAT{};
    st->cbInQue = DWORD(dev->incoming.size());
    return TRUE;
  };
  // Returns at most what is queued, possibly nothing, and never waits, as a real read does under
  // the timeouts the port sets.
  api.ReadFile = [](HANDLE, LPVOID buf, DWORD count, LPDWORD got, LPOVERLAPPED) -> BOOL {
    if (DWORD e = dev->readErr.load()) return Fail(e);
    std::lock_guard<std::mutex> g(dev->m);
    *got = std::min<DWORD>(count, DWORD(dev->incoming.size()));
    dev->incoming.copy(static_cast<char*>(buf), *got);
    dev->incoming.erase(0, *got);
    return TRUE;
  };
  api.WriteFile = [](HANDLE, LPCVOID buf, DWORD count, LPDWORD put, LPOVERLAPPED) -> BOOL {
    // With writeMs set, the write stands for a line that takes that long, polling each
    // millisecond; when purgeCancels is on, a PURGE_TXABORT purge ends it with
    // ERROR_OPERATION_ABORTED and nothing written. Otherwise the whole buffer is taken after the
    // wait, unless writeErr is set.
    if (const int ms = dev->writeMs.load()) {
      ++dev->writesInside;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      bool aborted = false;
      while (std::chrono::steady_clock::now() < end) {
        if (dev->purgeCancels.load() && dev->purged.load()) {
          aborted = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      --dev->writesInside;
      if (aborted) {
        *put = 0;
        return Fail(ERROR_OPERATION_ABORTED);
      }
    }
    if (DWORD e = dev->writeErr.load()) return Fail(e);
    std::lock_guard<std::mutex> g(dev->m);
    dev->written.append(static_cast<const char*>(buf), count);
    *put = count;
    return TRUE;
  };
  api.EscapeCommFunction = [](HANDLE, DWORD f) -> BOOL {
    dev->escapes.push_back(f);
    return TRUE;
  };
  api.GetCommModemStatus = [](HANDLE, LPDWORD in) -> BOOL {
    if (dev->modemErr) return Fail(dev->modemErr);
    *in = dev->modemIn;
    return TRUE;
  };
  api.DeviceIoControl = [](HANDLE, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD size,
                           LPOVERLAPPED) -> BOOL {
    // Only the DTR/RTS query is served, and only into a buffer large enough for one ULONG; any
    // other code fails.
    if (code != IOCTL_SERIAL_GET_DTRRTS || outSize < sizeof(ULONG)) return Fail(ERROR_INVALID_FUNCTION);
    *static_cast<ULONG*>(out) = dev->dtrRts;
    *size = sizeof(ULONG);
    return TRUE;
  };
  api.SetCommBreak = [](HANDLE) -> BOOL {
    ++dev->breaksOn;
    return TRUE;
  };
  api.ClearCommBreak = [](HANDLE) -> BOOL {
    ++dev->breaksOff;
    return TRUE;
  };
  api.PurgeComm = [](HANDLE, DWORD flags) -> BOOL {
    // Only a purge that aborts output is recorded, and purged stays set for the rest of the test.
    if (flags & PURGE_TXABORT) dev->purged = true;
    return TRUE;
  };
  api.CloseHandle = [](HANDLE h) -> BOOL {
    EXPECT_EQ(h, kHandle);
    if (dev->writesInside.load() != 0) ++dev->closedUnderWrite;
    ++dev->closes;
    return TRUE;
  };
  return api;
}

// Polls every 2 ms until done() holds or ms have passed; false means the time ran out first.
bool WaitFor(const std::function<bool()>& done, int ms = 2000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class Win32Port : public ::testing::Test {
 protected:
  void SetUp() override { dev = &device; }
  // The worker uses the connection's port, so it is destroyed first; dev is cleared only after
  // both are gone, so any call they still make finds the device.
  void TearDown() override {
    worker.reset();
    conn.reset();
    dev = nullptr;
  }
  // Each call builds a fresh Connection on a new fake port; assigning conn destroys the previous
  // connection. Both plain messages and the abort/retry/ignore question land in messages, and
  // answer is the reply to the question.
  Connection& Open(int32_t baud = 38400, int32_t data = 8, int32_t parity = 0, int32_t stop = 1) {
    conn = std::make_unique<Connection>(link, MakeWin32SerialPort(FakeApi()));
    conn->showMessage = [this](const std::string& t) { messages.push_back(t); };
    conn->askAbortRetryIgnore = [this](const std::string& t) {
      messages.push_back(t);
      return answer;
    };
    conn->OpenPort("COM7", baud, data, parity, stop);
    return *conn;
  }

  FakeDevice device;
  Link link;
  std::unique_ptr<Connection> conn;
  std::unique_ptr<SerialWorker> worker;
  std::vector<std::string> messages;
  int answer = AnswerAbort;
};

// parity 0/1/2 and stop 1/2 are the connection's codes; wantParity and wantStop are the DCB values
// they must become, and format the expected LastFormat text.
struct LineCase {
  const char* name;
  int32_t baud, data, parity, stop;
  BYTE wantParity, wantStop;
  const char* format;
};

class Win32PortLines : public Win32Port, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Win32PortLines, OpenHandsTheSystemEveryFieldExplicitly) {
  const LineCase& c = GetParam();
  Open(c.baud, c.data, c.parity, c.stop);
  // If the open failed, its first message is printed with the failure.
  ASSERT_EQ(link.ConnState.load(), LinkState::Online) << (messages.empty() ? "" : messages[0]);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(conn->LastFormat, c.format);

  EXPECT_EQ(device.path, "\\\\.\\COM7");
  EXPECT_EQ(device.access, DWORD(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(device.share, 0u);  // no sharing
  EXPECT_EQ(device.disposition, DWORD(OPEN_EXISTING));
  // The receive and transmit queue sizes the port asks for.
  EXPECT_EQ(device.rxQueue, 32768u);
  EXPECT_EQ(device.txQueue, 1024u);

  const DCB& d = device.block;
  EXPECT_EQ(d.DCBlength, sizeof(DCB));
  EXPECT_EQ(d.BaudRate, DWORD(c.baud));
  EXPECT_EQ(d.ByteSize, c.data);
  EXPECT_EQ(d.Parity, c.wantParity);
  EXPECT_EQ(d.StopBits, c.wantStop);
  EXPECT_TRUE(d.fBinary);
  // fParity is the DCB's parity check switch; it stays off even when Parity selects odd or even.
  EXPECT_FALSE(d.fParity);
  EXPECT_FALSE(d.fOutxCtsFlow);
  EXPECT_FALSE(d.fOutxDsrFlow);
  EXPECT_EQ(d.fDtrControl, DWORD(DTR_CONTROL_DISABLE));
  EXPECT_EQ(d.fRtsControl, DWORD(RTS_CONTROL_DISABLE));
  EXPECT_FALSE(d.fDsrSensitivity);
  EXPECT_FALSE(d.fOutX);
  EXPECT_FALSE(d.fInX);
  EXPECT_FALSE(d.fNull);
  EXPECT_FALSE(d.fErrorChar);
  EXPECT_FALSE(d.fAbortOnError);
  // The two flow characters must differ, which the system checks when it takes the block, even
  // with XON/XOFF flow off.
  EXPECT_NE(d.XonChar, d.XoffChar);

  // Reads return at once: interval MAXDWORD, the rest 0.
  EXPECT_EQ(device.timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(device.timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(device.timeouts.ReadTotalTimeoutConstant, 0u);
  // Zero write timeouts mean no write timeout, so a real write waits until its chunk is sent,
  // which the stuck-write tests imitate.
  EXPECT_EQ(device.timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(device.timeouts.WriteTotalTimeoutConstant, 0u);
}

// Each instance is named by its case's name field.
INSTANTIATE_TEST_SUITE_P(Lines, Win32PortLines,
                         ::testing::Values(LineCase{"b38400_8E2", 38400, 8, 2, 2, EVENPARITY, TWOSTOPBITS, "8-E-2"},
                                           LineCase{"b9600_7O1", 9600, 7, 1, 1, ODDPARITY, ONESTOPBIT, "7-O-1"},
                                           LineCase{"b250000_8N1", 250000, 8, 0, 1, NOPARITY, ONESTOPBIT, "8-N-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Port, FailedStepsShowTheirNameAndTheSystemCode) {
  // Access denied at CreateFile adds the in-use note to the port line; 5 is that code.
  device.createErr = ERROR_ACCESS_DENIED;  // the port is held by another program
  Open();
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Serial I/O error: CreateFile failed\r(5)  \"" + SystemErrorText(5) +
                             "\"\rPort: COM7 is in use by another program");
  EXPECT_FALSE(SystemErrorText(5).empty());
  EXPECT_NE(SystemErrorText(5).back(), '\n');

  messages.clear();
  device.createErr = 0;
  // A SetCommState failure goes to askAbortRetryIgnore; with Ignore the open carries on and ends
  // online.
  device.stateErr = ERROR_INVALID_PARAMETER;
  answer = AnswerIgnore;
  Open();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Serial I/O error: SetCommState failed\r(87)  \"" + SystemErrorText(87) + "\"\rPort: COM7");
  EXPECT_EQ(link.ConnState.load(), LinkState::Online);  // Ignore goes on to success

  messages.clear();
  // With Abort the same failure leaves the link offline and the fake sees at least one more close.
  answer = AnswerAbort;
  const int closes = device.closes.load();
  Open();
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  EXPECT_GT(device.closes.load(), closes);
}

TEST_F(Win32Port, LineControlsBreakAndModemLinesReachTheSystem) {
  Connection& c = Open();
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  // The four escape functions reach the system unchanged and in order.
  for (int f : {SETDTR, CLRDTR, SETRTS, CLRRTS}) c.EscapeCommFunction(f);
  EXPECT_EQ(device.escapes, (std::vector<DWORD>{SETDTR, CLRDTR, SETRTS, CLRRTS}));

  // BreakTick sets the break on its first tick and clears it on the tick that sets breakTimer to
  // -1, 14 ticks in all; in between each tick leaves the line in break.
  int64_t breakTimer = 0;
  int ticks = 0;
  while (breakTimer != -1) {
    c.BreakTick(breakTimer);
    ++ticks;
    EXPECT_EQ(device.breaksOn, 1);
    EXPECT_EQ(device.breaksOff, breakTimer == -1 ? 1 : 0);
  }
  EXPECT_EQ(ticks, 14);
  EXPECT_EQ(device.breaksOn, 1);
  EXPECT_EQ(device.breaksOff, 1);

  // DTR and RTS come from the DTR/RTS query, CTS and DSR from the modem status; upper case means
  // on, lower case off, and the ring bit is not shown.
  device.modemIn = MS_CTS_ON;
  device.dtrRts = SERIAL_DTR_STATE;
  EXPECT_EQ(ModemText(c), "DTR rts CTS dsr");
  device.modemIn = MS_DSR_ON | MS_RING_ON;
  device.dtrRts = SERIAL_RTS_STATE;
  EXPECT_EQ(ModemText(c), "dtr RTS cts DSR");
  // A failed modem query turns all four into dashes, DTR and RTS included.
  device.modemErr = ERROR_NOT_SUPPORTED;  // what a pseudo-terminal under Wine answers
  EXPECT_EQ(ModemText(c), "--- --- --- ---");

  c.ClosePort();
  c.EscapeCommFunction(SETDTR);  // offline: nothing reaches the system
  EXPECT_EQ(device.escapes.size(), 4u);
}

struct FailureCase {
  const char* name;
  // call points at the fake's error field to set; report is the PendingError code the worker must
  // leave.
  std::atomic<DWORD> FakeDevice::*call;
  DWORD code;
  int32_t report;
};

class Win32PortFailure : public Win32Port, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Win32PortFailure, TheWorkerReportsTheSystemCodeAndCloses) {
  const FailureCase& c = GetParam();
  Open();
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  worker = std::make_unique<SerialWorker>(link, conn->Port());
  {
    std::lock_guard<std::mutex> g(device.m);
    device.incoming = "in";
  }
  // One good round first, "out" written and the 2 bytes of "in" received, so the worker is known
  // to be running before the failure is set.
  ASSERT_TRUE(link.QueueTx("out"));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(device.m);
    return device.written == "out" && link.RxWaiting() == 2;
  }));

  (device.*c.call).store(c.code);
  {
    std::lock_guard<std::mutex> g(device.m);
    device.incoming = "more";
  }
  ASSERT_TRUE(link.QueueTx("lost"));
  ASSERT_TRUE(WaitFor([&] { return link.PendingError.load() != 0 && !conn->Port().IsOpen(); }));
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  EXPECT_EQ(link.PendingError.load(), c.report);
  // The system code travels in ErrorData[0] next to the report code.
  EXPECT_EQ(link.ErrorData[0].load(), int32_t(c.code));
  EXPECT_EQ(device.closes.load(), 1);
  // A closed port answers the queue query with notOpen rather than an error.
  EXPECT_TRUE(conn->Port().BytesWaiting().notOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Win32PortFailure,
    ::testing::Values(FailureCase{"QueueGone", &FakeDevice::queueErr, ERROR_NOT_READY, kQueueFailed},
                      FailureCase{"ReadAborted", &FakeDevice::readErr, ERROR_OPERATION_ABORTED, kReadFailed},
                      FailureCase{"WriteUnplugged", &FakeDevice::writeErr, ERROR_DEVICE_NOT_CONNECTED, kWriteFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a write that waits until its chunk is sent ------------------------------

TEST_F(Win32Port, AFlushDuringABlockingWriteSendsNothingQueuedBeforeIt) {
  Open();
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  // writeMs is now 700; the comment's "pause handshake" names a wait inside the worker whose
  // length is not seen here.
  device.writeMs = 700;  // longer than the pause handshake waits
  worker = std::make_unique<SerialWorker>(link, conn->Port());
  const std::string first(200, 'a'), second(200, 'b');  // 200 waiting admit 200 more
  ASSERT_TRUE(link.QueueTx(first));
  // The first block is inside WriteFile before the second is queued, so the second is still in the
  // ring when it is flushed.
  ASSERT_TRUE(WaitFor([&] { return device.writesInside.load() == 1; }));
  ASSERT_TRUE(link.QueueTx(second));
  // The flush happens while the first write is blocked; "new", queued after it, must go out while
  // the flushed block must not.
  link.FlushRings();
  ASSERT_TRUE(link.QueueTx("new"));
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> g(device.m);
        return device.written.size() >= first.size() + 3;
      },
      5000));
  // Writes stop waiting, and the short sleep lets any later write arrive before the exact
  // comparison.
  device.writeMs = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  std::lock_guard<std::mutex> g(device.m);
  EXPECT_EQ(device.written, first + "new");
}

struct StuckWriteCase {
  const char* name;
  bool purgeCancels;  // the driver ends the write when the output is purged
  bool busy;          // the close reports the worker as busy
};

class Win32PortStuckWrite : public Win32Port, public ::testing::WithParamInterface<StuckWriteCase> {};

TEST_P(Win32PortStuckWrite, ClosingIsBoundedAndNeverClosesTheHandleUnderTheWrite) {
  const StuckWriteCase& c = GetParam();
  // The 2500 ms write outlasts the 2000 ms the close is given below.
  Open(9600);
  ASSERT_EQ(link.ConnState.load(), LinkState::Online);
  device.writeMs = 2500;
  device.purgeCancels = c.purgeCancels;
  worker = std::make_unique<SerialWorker>(link, conn->Port());
  ASSERT_TRUE(link.QueueTx(std::string(250, 'x')));
  ASSERT_TRUE(WaitFor([&] { return device.writesInside.load() == 1; }));

  std::atomic<bool> closed{false};
  // The close runs on its own thread so the test can bound how long it takes.
  std::thread closer([&] {
    conn->ClosePort();
    closed = true;
  });
  ASSERT_TRUE(WaitFor([&] { return closed.load(); }, 2000)) << "the close waited for the line";
  closer.join();
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(conn->Port().IsOpen());
  // A driver that ignores the purge leaves the write inside, and the close reports the worker busy
  // in a write; when the purge ends the write, nothing is reported.
  if (c.busy) {
    EXPECT_EQ(link.PendingError.load(), kErrBusy);
    EXPECT_EQ(link.ErrorData[0].load(), kBusyWrite);
  } else {
    EXPECT_EQ(link.PendingError.load(), 0) << "the cancelled write of a closed connection is no news";
  }
  // The handle goes once the write has left it, and never before.
  ASSERT_TRUE(WaitFor([&] { return device.writesInside.load() == 0 && device.closes.load() == 1; }, 5000));
  EXPECT_EQ(device.closedUnderWrite.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Win32PortStuckWrite,
                         ::testing::Values(StuckWriteCase{"PurgeEndsTheWrite", true, false},
                                           StuckWriteCase{"WriteIgnoresThePurge", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An open right after a close that had to leave the handle to a write still
// inside: the handle goes when the write leaves, shortly after, and the open
// waits for that rather than find the device in use by our own handle.
TEST_F(Win32Port, AnOpenAfterAHandedOverCloseWaitsForTheOldHandleToGo) {
  // The port is used directly, with no connection or worker.
  std::unique_ptr<SerialPort> port = MakeWin32SerialPort(FakeApi());
  ASSERT_EQ(port->Open("COM7"), 0);
  device.writeMs = 450;  // longer than the close waits, shorter than twice that
  std::thread writer([&] {
    const uint8_t byte = 'x';
    port->Write(&byte, 1);
  });
  // No early return before the join below.
  EXPECT_TRUE(WaitFor([&] { return device.writesInside.load() == 1; }));
  // Close returns while the write is still inside, leaving the handle to it.
  port->Close();
  EXPECT_EQ(device.closes.load(), 0) << "the write is still inside: the handle is handed over";
  // The fake refuses an open while an earlier handle is open, so success here means Open waited
  // for the handed-over handle to close.
  EXPECT_EQ(port->Open("COM7"), 0);
  writer.join();
  EXPECT_TRUE(port->IsOpen());
  // Two opens and one close: the new handle is still open.
  EXPECT_EQ(device.opens.load(), 2);
  EXPECT_EQ(device.closes.load(), 1);
  EXPECT_EQ(device.closedUnderWrite.load(), 0);
}

TEST(Win32Definition, TheSystemReadsTheDefinitionText) {
  struct Row {
    int32_t baud, data, parity, stop;
  };
  // Each row goes through CommDefinition and back through ReadCommDefinition and must come out
  // with the same four values.
  for (const Row& r : {Row{38400, 8, 2, 2}, Row{9600, 7, 1, 1}, Row{115200, 8, 0, 1}, Row{250000, 6, 0, 2}}) {
    PortSettings s{0, 0, 0, 0};
    ASSERT_EQ(ReadCommDefinition(CommDefinition(r.baud, r.data, r.parity, r.stop), s), 0) << r.baud;
    EXPECT_EQ(s.baud, r.baud);
    EXPECT_EQ(s.dataBits, r.data);
    EXPECT_EQ(s.parity, r.parity);
    EXPECT_EQ(s.stopBits, r.stop);
  }
  // Each of these texts must be refused by ReadCommDefinition.
  for (const char* text : {"baud=9600 parity=x data=8 stop=1", "speed=9600", "baud=9600 parity=m data=8 stop=1"}) {
    PortSettings keep{1200, 7, 1, 2};
    EXPECT_NE(ReadCommDefinition(text, keep), 0) << text;
    EXPECT_EQ(keep.baud, 1200) << text;  // a refused text changes nothing
  }

  EXPECT_EQ(DevicePath("COM12"), "\\\\.\\COM12");
  // A long name is cut so that the whole device path is 80 characters.
  EXPECT_EQ(DevicePath(std::string(100, 'x')).size(), 80u);
}

TEST(Win32Wake, ASignalEndsTheWaitOnceAndIsNotLost) {
  auto wake = MakeWakeSignal();
  // With no signal pending, a zero wait returns false at once.
  EXPECT_FALSE(wake->Wait(0));
  wake->Signal();
  wake->Signal();  // many count as one
  EXPECT_TRUE(wake->Wait(0));
  EXPECT_FALSE(wake->Wait(0));  // taken by the wait

  const auto start = std::chrono::steady_clock::now();
  // A timed-out wait must last at least 30 ms of its 40, leaving room for the system timer's
  // coarseness.
  EXPECT_FALSE(wake->Wait(40));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // A signal from another thread after about 20 ms must end a 5000 ms wait well before its end.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wake->Signal();
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(wake->Wait(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2000));
  other.join();

  wake->Signal();
  // Clear drops a signal that is pending, so the wait after it finds nothing.
  wake->Clear();
  EXPECT_FALSE(wake->Wait(0));
}

}  // namespace
