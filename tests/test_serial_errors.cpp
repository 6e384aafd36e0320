// SPDX-License-Identifier: MIT
// Message texts, the open sequence with its Abort/Retry/Ignore flow, the
// CONNECT handler and the deferred error report.
#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>

#include "fake_serial_port.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/serial_worker.h"

namespace {

// The status strip's modem-line text for what the connection reads.
std::string ModemText(Connection& c) {
  // ModemLinesText receives the read's success flag; when it is false the text is four dashed
  // fields, as the pseudo-terminal and ENOTTY cases show.
  ModemLines m;
  const bool ok = c.ReadModemLines(m);
  return ModemLinesText(ok, m.dtr, m.rts, m.cts, m.dsr);
}

// ---- texts -----------------------------------------------------------------

struct TextCase {
  const char* name;
  int32_t code;
  // Four extra words: an errno for the worker and log codes, a busy stage with receive and
  // transmit flags, or widths and heights for the font case.
  std::array<int32_t, 4> data;
  const char* expected;
};

// gtest finds this overload by argument lookup and prints only the case name in failure messages,
// instead of dumping the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PendingTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(PendingTexts, ExactText) {
  const TextCase& c = GetParam();
  // Both names are passed every time; the expected texts show log codes using the file name and
  // worker codes using the port.
  EXPECT_EQ(PendingErrorText(c.code, c.data, "C:\\logs\\board.log", "/dev/ttyUSB0"), c.expected);
}

// The name generator turns each case name into the test's suffix, so names must be unique and
// contain only letters, digits and underscores. The cases show the rules: errno 5 or 6 adds the
// "device has gone away" line while 32 and -3 do not; 0 drops the reason line; busy data {stage,
// receive, transmit} with only receive set reads "Serial Receive", with only transmit set "Serial
// Transmit", and both or neither gives the plain title.
INSTANTIATE_TEST_SUITE_P(
    Codes, PendingTexts,
    ::testing::Values(
        // The serial worker's failures say what failed, on which port and why.
        TextCase{"ReadFailedDeviceGone", kReadFailed, {5, 0, 0, 0},
                 "\r      Reading from the serial port failed:      \r      /dev/ttyUSB0      \r      (5)  \"Input/output "
                 "error\"      \r\r      The device has gone away (unplugged or reset).      \r      The port was closed; "
                 "connect again when it is back.      \r"},
        TextCase{"ReadRaised", kReadException, {5, 0, 0, 0},
                 "\r      Reading from the serial port raised an exception:      \r      /dev/ttyUSB0      \r      (5)  "
                 "\"Input/output error\"      \r\r      The device has gone away (unplugged or reset).      \r      The "
                 "port was closed; connect again when it is back.      \r"},
        TextCase{"QueueFailed", kQueueFailed, {-3, 1, 2, 3},
                 "\r      Could not ask the serial port for received data:      \r      /dev/ttyUSB0      \r      (-3)  "
                 "\"Unknown error -3\"      \r\r      The port was closed; connect again when it is back.      \r"},
        TextCase{"QueueRaised", kQueueException, {0, 0, 0, 0},
                 "\r      Asking the serial port for received data raised an exception:      \r      /dev/ttyUSB0      "
                 "\r\r      The port was closed; connect again when it is back.      \r"},
        TextCase{"WriteFailed", kWriteFailed, {32, 0, 0, 0},
                 "\r      Writing to the serial port failed:      \r      /dev/ttyUSB0      \r      (32)  \"Broken pipe\"  "
                 "    \r\r      The port was closed; connect again when it is back.      \r"},
        TextCase{"WriteRaised", kWriteException, {6, 0, 0, 0},
                 "\r      Writing to the serial port raised an exception:      \r      /dev/ttyUSB0      \r      (6)  "
                 "\"No such device or address\"      \r\r      The device has gone away (unplugged or reset).      \r      "
                 "The port was closed; connect again when it is back.      \r"},
        TextCase{"UnknownCode", 42, {0, 0, 0, 0},
                 "\r      An unknown error (42) has occured      \r      data : 0, 0, 0, 0      \r"},
        TextCase{"BusyTransmit", kErrBusy, {kBusyWrite, 0, 1, 0},
                 "\r      Communications System (Serial Transmit) is Busy      \r\r      Waiting on function:  Write "
                 "Data      \r      Please wait 30 seconds, then try again      \r"},
        TextCase{"BusyReceive", kErrBusy, {kBusyQueue, 1, 0, 0},
                 "\r      Communications System (Serial Receive) is Busy      \r\r      Waiting on function:  Check Rx "
                 "Queue      \r      Please wait 30 seconds, then try again      \r"},
        TextCase{"BusyOther", kErrBusy, {kBusyNone, 0, 0, 0},
                 "\r      Communications System is Busy      \r\r      Waiting on function:  other      \r      Please "
                 "wait 30 seconds, then try again      \r"},
        TextCase{"BusyBothClose", kErrBusy, {kBusyClose, 1, 1, 0},
                 "\r      Communications System is Busy      \r\r      Waiting on function:  Close Device      \r      "
                 "Please wait 30 seconds, then try again      \r"},
        TextCase{"BusyRead", kErrBusy, {kBusyRead, 1, 0, 0},
                 "\r      Communications System (Serial Receive) is Busy      \r\r      Waiting on function:  Read "
                 "Data      \r      Please wait 30 seconds, then try again      \r"},
        TextCase{"LogAppend", kErrLogAppend, {0, 0, 0, 0},
                 "\r      Failed to Append to existing Log File:      \r      C:\\logs\\board.log      \r"},
        TextCase{"LogCreate", kErrLogCreate, {0, 0, 0, 0},
                 "\r      Could not create new Log File:      \r      C:\\logs\\board.log      \r"},
        TextCase{"LogCreateWithReason", kErrLogCreate, {13, 0, 0, 0},
                 "\r      Could not create new Log File:      \r      C:\\logs\\board.log      \r      (13)  \"Permission "
                 "denied\"      \r"},
        TextCase{"LogAppendWithReason", kErrLogAppend, {2, 0, 0, 0},
                 "\r      Failed to Append to existing Log File:      \r      C:\\logs\\board.log      \r      (2)  \"No "
                 "such file or directory\"      \r"},
        TextCase{"FontSmall", kErrFontTooSmall, {0, 0, 0, 0}, "\r      Selected font size is too small      \r"},
        TextCase{"FontLarge", kErrFontTooLarge, {1040, 480, 800, 600},
                 "\r      Selected font size is too large      \r\r      need: 1040 x 480 pixels      \r      have: 800 x "
                 "600 pixels      \r"},
        TextCase{"ControlString", kErrControlString, {0, 0, 0, 0},
                 "\r      Missing Decimal Digit(s) following  \"/\"  Character      \r\r      Enter  //  if a single  /  "
                 "character is required,      \r      otherwise there must be at least ONE decimal      \r      digit "
                 "after each  /  character.  Any digits beyond      \r      the 3rd are treated as plain text.      "
                 "\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialTexts, OpenSequenceAndDeviceMissing) {
  // The step name and errno are shown together with the system's text for that errno, for example
  // ENOENT as (2).
  EXPECT_EQ(PortErrorText("CreateFile", ENOENT), "Serial I/O error: CreateFile failed\r(2)  \"No such file or directory\"");
  EXPECT_EQ(PortErrorText("SetCommState", EINVAL), "Serial I/O error: SetCommState failed\r(22)  \"Invalid argument\"");
  // With the port's name; a busy port is said to be in use.
  EXPECT_EQ(PortErrorText("CreateFile", ENOENT, "/dev/ttyUSB9"),
            "Serial I/O error: CreateFile failed\r(2)  \"No such file or directory\"\rPort: /dev/ttyUSB9");
  EXPECT_EQ(PortErrorText("CreateFile", EBUSY, "/dev/ttyACM0"),
            "Serial I/O error: CreateFile failed\r(16)  \"Device or resource busy\"\rPort: /dev/ttyACM0 is in use by "
            "another program");
  // An exception has no errno, so only the step name is reported.
  EXPECT_EQ(PortExceptionText("SetupComm"), "Serial I/O error: SetupComm exception");
  EXPECT_EQ(DeviceMissingText("/dev/ttyUSB0"),
            "\r      Serial device symlink missing:      \r      /dev/ttyUSB0      \r\r      If you are using a USB to "
            "serial bridge,      \r      please check that the USB cable has not      \r      been unplugged.      \r");
  EXPECT_EQ(std::string(kErrorTitle), "Skelbo - Error");
}

// ---- the open sequence -------------------------------------------------------

class OpenFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<Link>();
    // The fake port records the steps, settings and line calls it receives; a raw pointer is kept
    // because the connection owns it.
    auto p = std::make_unique<FakeSerialPort>();
    port = p.get();
    conn = std::make_unique<Connection>(*link, std::move(p));
    conn->showMessage = [this](const std::string& t) { shown.push_back(t); };
    // Answers are used front first; once they run out every further question is answered with
    // Abort, so an unexpected extra question ends the open.
    conn->askAbortRetryIgnore = [this](const std::string& t) {
      asked.push_back(t);
      if (answers.empty()) return int(AnswerAbort);
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    // Captures the timestamp the connection passes on success, to compare against OpenTime and the
    // link's last Rx/Tx times.
    conn->onOpened = [this](uint64_t now) { seqStamp = now; };
    // The remembered values differ from every value the tests open with, so a test can see whether
    // an open overwrote them or left them alone.
    conn->LastPort = "ttyOLD";
    conn->LastBaud = 9600;
    conn->LastFormat = "7-O-1";
  }

  std::unique_ptr<Link> link;
  FakeSerialPort* port = nullptr;
  std::unique_ptr<Connection> conn;
  std::vector<std::string> shown, asked;
  std::vector<int> answers;
  uint64_t seqStamp = 0;
};

TEST_F(OpenFlow, SuccessSetsTheConnectionAndRemembersIt) {
  // Parity 2 with two stop bits is remembered as "8-E-2": data bits, parity letter, stop bits.
  conn->OpenPort("COM3", 38400, 8, 2, 2);
  EXPECT_EQ(link->ConnState.load(), LinkState::Online);
  // The bare name "COM3" reaches the port with /dev/ in front of it.
  EXPECT_EQ(port->OpenedPath(), "/dev/COM3");
  // The four set-up steps run in this order; the same names appear in the error texts when a step
  // fails.
  EXPECT_EQ(port->Steps(), (std::vector<std::string>{"CreateFile", "SetupComm", "SetCommState", "SetCommTimeouts"}));
  const PortSettings s = port->Applied();
  EXPECT_EQ(s.baud, 38400);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_EQ(conn->LinkPort, "COM3");
  EXPECT_EQ(conn->LinkBaud, 38400);
  EXPECT_EQ(conn->LastPort, "COM3");
  EXPECT_EQ(conn->LastBaud, 38400);
  EXPECT_EQ(conn->LastFormat, "8-E-2");
  // One timestamp serves as OpenTime and as both last-activity times, so the idle clocks start at
  // the moment of opening.
  EXPECT_EQ(conn->OpenTime, seqStamp);
  EXPECT_EQ(link->LastRxTime.load(), seqStamp);
  EXPECT_EQ(link->LastTxTime.load(), seqStamp);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(asked.empty());
}

TEST_F(OpenFlow, MissingDeviceShowsTheCreateFileFailure) {
  // The real port on a path that does not exist.
  Connection real(*link);
  std::vector<std::string> msgs;
  int asks = 0;
  real.showMessage = [&](const std::string& t) { msgs.push_back(t); };
  real.askAbortRetryIgnore = [&](const std::string&) { return ++asks, int(AnswerIgnore); };
  real.LastPort = "ttyOLD";
  real.OpenPort("/dev/serial/by-id/no-such-board", 38400, 8, 0, 1);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "Serial I/O error: CreateFile failed\r(2)  \"No such file or directory\"\rPort: "
                     "/dev/serial/by-id/no-such-board");
  // A failed open is only shown, never offered as Abort/Retry/Ignore, so the Ignore answer is
  // never used.
  EXPECT_EQ(asks, 0);
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_EQ(real.LinkPort, "");
  // The remembered port changes only on success.
  EXPECT_EQ(real.LastPort, "ttyOLD");
  EXPECT_FALSE(real.Port().IsOpen());

  // A file that is no terminal opens but fails its set-up.
  real.OpenPort("/dev/null", 38400, 8, 0, 1);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1], "Serial I/O error: CreateFile failed\r(25)  \"Inappropriate ioctl for device\"\rPort: /dev/null");
}

struct AnswerCase {
  const char* name;
  const char* failingStep;
  std::vector<int> answers;
  // The fake counts the failures down; after two the third try succeeds, while -1 makes the step
  // fail on every try.
  int failures;  // how often the step fails (-1: always)
  LinkState connState;
  size_t asks;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AbortRetryIgnore : public OpenFlow, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AbortRetryIgnore, Flow) {
  const AnswerCase& c = GetParam();
  const std::string step = c.failingStep;
  // The nested conditionals select the fake's error and failure counter for the named step; any
  // other name falls to SetCommTimeouts.
  std::atomic<int>& err = step == "SetupComm" ? port->setupErr : step == "SetCommState" ? port->applyErr : port->timeoutsErr;
  std::atomic<int>& failures =
      step == "SetupComm" ? port->setupFailures : step == "SetCommState" ? port->applyFailures : port->timeoutsFailures;
  err = EIO;
  failures = c.failures;
  answers = c.answers;

  conn->OpenPort("ttyUSB0", 115200, 8, 0, 1);
  EXPECT_EQ(link->ConnState.load(), c.connState);
  ASSERT_EQ(asked.size(), c.asks);
  // Every question uses the same text, since EIO gives "(5)" and the bare port name is used as it
  // was passed.
  for (const auto& text : asked)
    EXPECT_EQ(text, "Serial I/O error: " + step + " failed\r(5)  \"Input/output error\"\rPort: ttyUSB0");
  EXPECT_TRUE(shown.empty());
  if (c.connState == LinkState::Online) {
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(conn->LastPort, "ttyUSB0");
  } else {
    EXPECT_FALSE(port->IsOpen());  // Abort closes the device
    EXPECT_EQ(conn->LastPort, "ttyOLD");
    EXPECT_EQ(conn->LinkPort, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AbortRetryIgnore,
    ::testing::Values(AnswerCase{"IgnoreSetCommStateReachesSuccess", "SetCommState", {AnswerIgnore}, -1, LinkState::Online, 1},
                      AnswerCase{"IgnoreOnTheLastStep", "SetCommTimeouts", {AnswerIgnore}, -1, LinkState::Online, 1},
                      AnswerCase{"AbortSetupComm", "SetupComm", {AnswerAbort}, -1, LinkState::Offline, 1},
                      AnswerCase{"ClosingTheBoxAborts", "SetCommState", {0}, -1, LinkState::Offline, 1},
                      AnswerCase{"RetryUntilItWorks", "SetCommState", {AnswerRetry, AnswerRetry}, 2, LinkState::Online, 2},
                      AnswerCase{"RetryThenAbort", "SetCommTimeouts", {AnswerRetry, AnswerAbort}, -1, LinkState::Offline, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenFlow, BadDefinitionAndExceptions) {
  // Nine data bits fail at BuildCommDCB with EINVAL (22); this goes through the question path, and
  // with no answers queued Abort closes the port again.
  conn->OpenPort("ttyUSB0", 38400, 9, 0, 1);  // nine data bits cannot be described
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Serial I/O error: BuildCommDCB failed\r(22)  \"Invalid argument\"\rPort: ttyUSB0");
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(port->IsOpen());

  // An exception during a step is only shown, not asked, and still leaves the port closed and the
  // link offline.
  port->applyThrows = true;
  conn->OpenPort("ttyUSB0", 38400, 8, 0, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Serial I/O error: SetCommState exception");
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(port->IsOpen());
}

// ---- CONNECT and DISCONNECT ---------------------------------------------------

class ConnectHandler : public OpenFlow {
 protected:
  void SetUp() override {
    OpenFlow::SetUp();
    // ConnectCommand treats a fresh SerialLoopTime as proof that the worker is running; a stamp
    // 350 ms old counts as a stuck worker.
    link->SerialLoopTime.store(TickMs());  // the worker is alive
    conn->runConnectDialog = [this](std::string& p, int32_t& b, std::string& f) {
      presets.push_back(p + ":" + std::to_string(b) + ":" + f);
      // Recording the modal flag inside the dialog shows that setModalOpen(true) came before the
      // dialog and setModalOpen(false) after it.
      modalDuringDialog = modal;
      if (!dialogOk) return false;
      p = dialogPort;
      b = dialogBaud;
      f = dialogFormat;
      return true;
    };
    conn->setModalOpen = [this](bool on) { modal = on; };
  }
  std::vector<std::string> presets;
  bool modal = false, modalDuringDialog = false;
  bool dialogOk = true;
  std::string dialogPort = "ttyACM0", dialogFormat = "7-O-2";
  int32_t dialogBaud = 115200;
};

// From the menu the dialog gets the remembered port, baud and format. "7-O-2" maps to 7 data bits,
// parity 1 and 2 stop bits, so N, O and E are parity 0, 1 and 2.
TEST_F(ConnectHandler, DialogPresetsAndTheFormatBecomeLineSettings) {
  conn->ConnectCommand(true);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0], "ttyOLD:9600:7-O-1");
  EXPECT_TRUE(modalDuringDialog);
  EXPECT_FALSE(modal);
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  const PortSettings s = port->Applied();
  EXPECT_EQ(s.baud, 115200);
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.parity, 1);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_EQ(conn->LastFormat, "7-O-2");
  EXPECT_EQ(conn->LinkPort, "ttyACM0");
}

TEST_F(ConnectHandler, NothingRememberedShowsAnEmptyDialogEvenFromTheHotkey) {
  // A zero baud counts as nothing remembered, so even the hotkey shows the dialog, preset with an
  // empty port and "8-N-1". Cancelling also leaves the port and format reset.
  conn->LastBaud = 0;
  dialogOk = false;
  conn->ConnectCommand(false);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0], ":0:8-N-1");
  EXPECT_EQ(conn->LastPort, "");
  EXPECT_EQ(conn->LastFormat, "8-N-1");
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(modal);
}

TEST_F(ConnectHandler, QuickReconnectOpensWithoutDialogAndForgetsAFailure) {
  // From the hotkey with settings remembered, there is no dialog: the remembered port is opened
  // directly.
  conn->ConnectCommand(false);
  EXPECT_TRUE(presets.empty());
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  EXPECT_EQ(port->OpenedPath(), "/dev/ttyOLD");
  EXPECT_EQ(port->Applied().dataBits, 7);
  EXPECT_EQ(conn->LastPort, "ttyOLD");
  EXPECT_EQ(conn->LastFormat, "7-O-1");

  conn->DisconnectCommand();
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_EQ(conn->LinkPort, "");
  EXPECT_EQ(conn->LastPort, "ttyOLD");

  // The device is gone: the failed quick reconnect forgets it, so the next
  // attempt asks. (No worker runs here: keep its stamp fresh by hand.)
  port->openErr = ENOENT;
  link->SerialLoopTime.store(TickMs());
  conn->ConnectCommand(false);
  // The failure is shown once and the remembered port, baud and format return to empty, 0 and
  // "8-N-1", so the next hotkey press opens the dialog.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(conn->LastPort, "");
  EXPECT_EQ(conn->LastBaud, 0);
  EXPECT_EQ(conn->LastFormat, "8-N-1");
  dialogOk = false;
  link->SerialLoopTime.store(TickMs());
  conn->ConnectCommand(false);
  EXPECT_EQ(presets.size(), 1u);
}

TEST_F(ConnectHandler, AStuckWorkerRaisesTheBusyReportAndOpensNothing) {
  // A worker stamp 350 ms old makes ConnectCommand raise the busy report instead of opening
  // anything.
  link->SerialLoopTime.store(TickMs() - 350);
  link->BusyStage.store(kBusyWrite);
  link->SerialInWrite.store(true);
  link->ErrorData[3].store(99);
  conn->ConnectCommand(true);
  EXPECT_TRUE(presets.empty());
  EXPECT_EQ(port->Steps().size(), 0u);
  EXPECT_EQ(link->PendingError.load(), kErrBusy);
  // ErrorData[0] takes the stage, recorded as 7; [1] and [2] take the receive and write flags (0
  // and 1 here); [3] keeps the 99 set before.
  EXPECT_EQ(link->ErrorData[0].load(), 7);
  EXPECT_EQ(link->ErrorData[1].load(), 0);
  EXPECT_EQ(link->ErrorData[2].load(), 1);
  EXPECT_EQ(link->ErrorData[3].load(), 99);
}

TEST_F(ConnectHandler, ADialogThatThrowsLeavesModalOpenClear) {
  // The exception does not escape ConnectCommand, and the modal flag is still cleared afterwards.
  conn->runConnectDialog = [this](std::string&, int32_t&, std::string&) -> bool {
    modalDuringDialog = modal;
    throw std::runtime_error("dialog");
  };
  conn->ConnectCommand(true);
  EXPECT_TRUE(modalDuringDialog);
  EXPECT_FALSE(modal);
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
}

// ---- line controls -----------------------------------------------------------

TEST_F(OpenFlow, LineControlsOnlyOnlineAndTheBreakTiming) {
  // Offline, line commands reach the port not at all.
  conn->EscapeCommFunction(SETDTR);
  int64_t breakTimer = 0;
  int ticks = 0;
  while (breakTimer != -1 && ticks < 100) conn->BreakTick(breakTimer), ++ticks;
  EXPECT_EQ(ticks, 14);  // offline the timer still runs
  EXPECT_EQ(port->breaksOn.load() + port->breaksOff.load(), 0);
  EXPECT_EQ(port->lineCalls, "");

  conn->OpenPort("ttyUSB0", 38400, 8, 0, 1);
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  conn->EscapeCommFunction(SETDTR);
  conn->EscapeCommFunction(CLRDTR);
  conn->EscapeCommFunction(SETRTS);
  conn->EscapeCommFunction(CLRRTS);
  // One letter per call: D sets DTR, d clears it, R sets RTS, r clears it.
  EXPECT_EQ(port->lineCalls, "DdRr");

  breakTimer = 0;
  conn->BreakTick(breakTimer);
  // The first tick raises the break and sets the timer to 15; ticks 2 to 13 each add 15, giving 15
  // + 12 × 15 = 195. The 14th tick lowers the break and sets -1.
  EXPECT_EQ(breakTimer, 15);
  EXPECT_EQ(port->breaksOn.load(), 1);
  for (int i = 2; i <= 13; ++i) conn->BreakTick(breakTimer);
  EXPECT_EQ(breakTimer, 195);
  EXPECT_EQ(port->breaksOff.load(), 0);
  conn->BreakTick(breakTimer);  // the 14th tick ends it
  EXPECT_EQ(breakTimer, -1);
  EXPECT_EQ(port->breaksOff.load(), 1);
  // At -1 a further tick does nothing, so no second break starts.
  conn->BreakTick(breakTimer);
  EXPECT_EQ(port->breaksOn.load(), 1);

  port->modemErr = 0;
  // The fields are DTR, RTS, CTS and DSR in that order; a line that is on is written in capitals,
  // one that is off in lower case.
  port->lines = {true, false, true, false};
  EXPECT_EQ(ModemText(*conn), "DTR rts CTS dsr");
  port->lines = {false, true, false, true};
  EXPECT_EQ(ModemText(*conn), "dtr RTS cts DSR");
  port->modemErr = ENOTTY;
  EXPECT_EQ(ModemText(*conn), "--- --- --- ---");
}

// ---- error timer ------------------------------------------------------------------

class ErrorTimer : public OpenFlow {
 protected:
  void SetUp() override {
    OpenFlow::SetUp();
    reporter = std::make_unique<ErrorReporter>(*link, *conn);
    // The injected log file name and device check let the test choose whether the device exists
    // and record every path checked.
    reporter->logFileName = [] { return std::string("/home/u/board.log"); };
    reporter->deviceExists = [this](const std::string& p) {
      checked.push_back(p);
      return present;
    };
  }
  std::unique_ptr<ErrorReporter> reporter;
  std::vector<std::string> checked;
  bool present = true;
};

TEST_F(ErrorTimer, ReportsThePendingCodeOnceAndClearsIt) {
  // The worker's failure takes the connection offline and leaves the code;
  // the report names the port it failed on.
  conn->OpenPort("ttyUSB0", 38400, 8, 0, 1);
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  // Going offline by hand and raising the error copies what the worker does when a read fails.
  link->ConnState = LinkState::Offline;
  link->RaiseError(kReadFailed, EIO);
  auto msgs = reporter->Tick();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], WorkerFailureText(103, EIO, "ttyUSB0"));
  EXPECT_NE(msgs[0].find("Reading from the serial port failed:      \r      ttyUSB0      \r"), std::string::npos)
      << msgs[0];
  EXPECT_EQ(link->PendingError.load(), 0);
  // The report clears the code and all four data words, so the next tick has nothing to say.
  for (auto& w : link->ErrorData) EXPECT_EQ(w.load(), 0);
  EXPECT_TRUE(reporter->Tick().empty());
  // No device check happens while offline.
  EXPECT_TRUE(checked.empty());  // offline: no device check

  // Without an errno the log text has no reason line and names the injected log file.
  link->RaiseError(kErrLogAppend);
  msgs = reporter->Tick();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "\r      Failed to Append to existing Log File:      \r      /home/u/board.log      \r");
}

TEST_F(ErrorTimer, VanishedDeviceClosesOnceThenThePendingCodeFollows) {
  conn->OpenPort("ttyUSB0", 38400, 8, 0, 1);
  ASSERT_EQ(link->ConnState.load(), LinkState::Online);
  EXPECT_TRUE(reporter->Tick().empty());
  ASSERT_EQ(checked.size(), 1u);
  // The check uses the /dev/ form of the port name that the connection opened.
  EXPECT_EQ(checked[0], "/dev/ttyUSB0");

  present = false;
  link->RaiseError(kErrFontTooSmall);
  // In a single tick the missing device is reported and closed first, and the pending code follows
  // as a second message.
  auto msgs = reporter->Tick();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], DeviceMissingText("ttyUSB0"));
  EXPECT_EQ(msgs[1], "\r      Selected font size is too small      \r");
  EXPECT_EQ(link->ConnState.load(), LinkState::Offline);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->closes.load(), 1);
  EXPECT_EQ(conn->LastPort, "ttyUSB0");

  EXPECT_TRUE(reporter->Tick().empty());
  // The third tick finds the link offline, so no further check or close happens: one check per
  // online tick, two in total.
  EXPECT_EQ(checked.size(), 2u);
  EXPECT_EQ(port->closes.load(), 1);
}

}  // namespace
