// SPDX-License-Identifier: MIT
#pragma once
// The message texts of the serial link and the deferred error report.
//
// Failures met where no dialog may open (the serial worker, some handlers)
// leave a code in Link::PendingError, with up to four numbers in ErrorData
// stored before it. Tick, on the 300 ms timer, turns the code into a
// text, clears the pending state and hands the text back for the window to
// show in a modal box titled kErrorTitle. The texts use "\r" as the line
// break; the window turns it into a newline when it shows them.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/link.h"

class Connection;

inline constexpr const char* kErrorTitle = "Skelbo - Error";

// Codes of PendingError raised outside the serial worker.
enum PendingErrorCode : int32_t {
  kErrLogAppend = 6,
  kErrLogCreate = 7,
  kErrFontTooSmall = 8,
  kErrFontTooLarge = 9,
  kErrBusy = 10,
  kErrControlString = 11,
  kErrLogWrite = 12,
};

// A failed step of the open sequence ("CreateFile", "SetupComm",
// "BuildCommDCB", "SetCommState", "SetCommTimeouts") with the system's code
// and its text, then the port's name (a busy port: that it is in use).
std::string PortErrorText(const std::string& step, int code, const std::string& portName = {});
// A step of the open sequence that raised an exception.
std::string PortExceptionText(const std::string& step);
// The system's own text for an error code.
std::string SystemErrorText(int code);
// The code and the system's text, as the messages show a reason:
// (2)  "No such file or directory"
std::string ReasonText(int code);

std::string DeviceMissingText(const std::string& portName);
// The busy report from BusyStage, SerialInRead and SerialInWrite.
std::string BusyReportText(int32_t stage, int32_t inRead, int32_t inWrite);
// The text for a pending code; `logFileName` is used by 6 and 7, `portName`
// by the serial worker's failures 101..106. A system error code in the first
// data word of 6, 7 and 101..106 adds the system's text for it.
std::string PendingErrorText(int32_t code, const std::array<int32_t, 4>& data, const std::string& logFileName,
                             const std::string& portName = {});
// The report of a failed port call of the serial worker (codes 101..106).
std::string WorkerFailureText(int32_t code, int err, const std::string& portName);

// Whether a file-system entry exists under the name (following links).
bool PathExists(const std::string& path);

class ErrorReporter {
 public:
  ErrorReporter(Link& link, Connection& connection) : link_(link), connection_(connection) {}

  // One tick of the 300 ms error timer: the device-missing check, then at most one pending
  // code. Returns the texts to show, in order (none, one or two).
  std::vector<std::string> Tick();

  // Whether the device-missing check would act now: online, and no entry
  // under the port's name. Only looks (one file-system test), so that the
  // window can ask on wake-ups it has anyway and run Tick only then.
  bool DeviceGone() const;

  // The log file name as last chosen in the log dialog (codes 6 and 7).
  std::function<std::string()> logFileName;
  // Whether the device is still there; by default the path test.
  std::function<bool(const std::string& path)> deviceExists = PathExists;
  // The connection dropped because the device went away (the device check,
  // or a failed port call of the worker, codes 101..106). Returns true when
  // the automatic reconnect takes over: then nothing is reported.
  std::function<bool()> deviceLost;

 private:
  Link& link_;
  Connection& connection_;
};
