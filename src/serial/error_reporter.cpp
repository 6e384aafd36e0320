// SPDX-License-Identifier: MIT
#include "serial/error_reporter.h"

#include "serial/connection.h"
#include "serial/port.h"
#include "serial/serial_worker.h"

bool ErrorReporter::DeviceGone() const {
  if (link_.ConnState.load(std::memory_order_acquire) != LinkState::Online) return false;
  const std::string path = DevicePath(connection_.LinkPort);
  return !(deviceExists ? deviceExists(path) : PathExists(path));
}

std::vector<std::string> ErrorReporter::Tick() {
  std::vector<std::string> out;

  if (DeviceGone()) {
    const std::string port = connection_.LinkPort;
    connection_.ClosePort();
    // The worker may have met the same loss between the look at the line
    // above and the close: then its failure, handled below, is the one
    // report of it.
    const int32_t pending = link_.PendingError.load(std::memory_order_acquire);
    const bool workerSawIt = pending >= kQueueFailed && pending <= kWriteException;
    if (!workerSawIt && !(deviceLost && deviceLost())) out.push_back(DeviceMissingText(port));
  }

  // Taken (code and numbers together) and cleared before the box opens: a
  // code raised while it is up is shown by a later tick.
  std::array<int32_t, 4> data{};
  const int32_t code = link_.TakeError(data);
  if (code == 0) return out;
  const bool workerFailure = code >= kQueueFailed && code <= kWriteException;
  const bool quiet = workerFailure && deviceLost && deviceLost();
  // The worker leaves the port's name with the connection when it fails.
  const std::string port = !connection_.LinkPort.empty() ? connection_.LinkPort : connection_.LastPort;
  const std::string text = PendingErrorText(code, data, logFileName ? logFileName() : std::string(), port);
  if (!quiet) out.push_back(text);
  return out;
}
