// SPDX-License-Identifier: MIT
#pragma once
// The deferred error report: on the 300 ms timer, the device-missing check
// and the code left in Link::PendingError turned into the texts the window
// shows (serial/errors.h).
#include <functional>
#include <string>
#include <vector>

#include "serial/errors.h"
#include "serial/link.h"

class Connection;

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
