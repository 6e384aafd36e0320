// SPDX-License-Identifier: MIT
#include "serial/reconnect.h"

#include <cerrno>

#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/port.h"

namespace {

// Open failures that mean the device is not (or not yet) there again: its
// node may still be on its way, or going.
bool DeviceAbsent(int err) { return err == ENOENT || err == ENODEV || err == ENXIO || err == EIO; }

}  // namespace

void Reconnector::SetEnabled(bool on) {
  enabled_ = on;
  if (!on) waiting_ = false;
}

bool Reconnector::DeviceLost() {
  if (!enabled_ || userClosed_ || link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) return false;
  // The device-missing check has closed the port (LinkPort empty); after a
  // failed read or write LinkPort still names it. Either equals LastPort.
  port_ = connection_.LinkPort.empty() ? connection_.LastPort : connection_.LinkPort;
  if (port_.empty()) return false;
  baud_ = connection_.LastBaud;
  format_ = connection_.LastFormat;
  waiting_ = true;
  reported_ = false;
  return true;
}

void Reconnector::UserDisconnect() {
  waiting_ = false;
  userClosed_ = true;
}

void Reconnector::Connected() {
  waiting_ = false;
  userClosed_ = false;
}

Reconnector::Outcome Reconnector::Check() {
  if (!waiting_) return Outcome::Idle;
  if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) {
    waiting_ = false;
    return Outcome::Idle;
  }
  const std::string path = DevicePath(port_);
  const bool present = deviceExists ? deviceExists(path) : PathExists(path);
  // A worker still inside a port call would turn the attempt into the busy
  // report, every check; it is waited out instead.
  const bool stuck = link_.WorkerStale(link_.clock().Now());
  if (!present || stuck) return Outcome::Waiting;
  return Attempt() ? Outcome::Reconnected : Outcome::Waiting;
}

bool Reconnector::Attempt() {
  DropQueuedTx();

  // The open sequence reports its failures at once. Here a refused
  // "CreateFile" is held back and shown only when the port refuses for a
  // reason other than not being there yet; whatever refuses, one report per
  // wait is enough, later attempts fail quietly (Abort).
  std::string held;
  const auto report = connection_.showMessage;
  const auto ask = connection_.askAbortRetryIgnore;
  connection_.showMessage = [&held](const std::string& text) { held = text; };
  connection_.askAbortRetryIgnore = [this, &ask](const std::string& text) {
    if (reported_ || !ask) return int(AnswerAbort);
    reported_ = true;
    return ask(text);
  };
  connection_.ConnectTo(port_, baud_, format_);
  connection_.showMessage = report;
  connection_.askAbortRetryIgnore = ask;

  if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) {
    waiting_ = false;
    return true;
  }
  if (held.empty() || DeviceAbsent(connection_.LastOpenError) || reported_) return false;
  reported_ = true;
  if (report) report(held);
  return false;
}

void Reconnector::DropQueuedTx() {
  // The worker drops the bytes itself before it takes another chunk, so
  // none of them reaches the new connection whatever it is doing now.
  if (link_.TxWaiting() != 0) link_.DiscardTx();
}
