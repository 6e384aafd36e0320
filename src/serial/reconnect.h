// SPDX-License-Identifier: MIT
#pragma once
// Automatic reconnect. Boards that reset over USB make their port vanish and
// come back; with the option on, a connection that dropped because the
// device went away is not reported but waited for: every check (about every
// 250 ms) looks whether the port's path exists again and, once it does,
// opens it with the same settings, as the quick reconnect would. Bytes still
// queued for the old connection are dropped first: the board has restarted.
//
// A disconnect the user asked for ends the wait and is never undone. A port
// that is back but refuses to open for another reason (busy, permission) is
// reported once per wait; the checks go on quietly.
//
// User-interface thread only, like Connection.
#include <cstdint>
#include <functional>
#include <string>

#include "serial/link.h"

class Connection;

class Reconnector {
 public:
  Reconnector(Link& link, Connection& connection) : link_(link), connection_(connection) {}

  bool Enabled() const { return enabled_; }
  // Off also ends a wait under way.
  void SetEnabled(bool on);

  bool Waiting() const { return waiting_; }
  // The port being waited for, and its speed.
  const std::string& Port() const { return port_; }
  int32_t Baud() const { return baud_; }

  // The connection dropped because the device went away (a failed read or
  // write, the device-missing check). True when the wait takes over: the
  // caller shows no report.
  bool DeviceLost();
  // The user ended the connection, or the wait: no reconnect by itself
  // until the next successful open.
  void UserDisconnect();
  // A connection was opened (by whatever means): the wait is over.
  void Connected();

  enum class Outcome { Idle, Waiting, Reconnected };
  // One check of the wait.
  Outcome Check();

  // Whether the device is there; by default the path test.
  std::function<bool(const std::string& path)> deviceExists;

 private:
  bool Attempt();
  void DropQueuedTx();

  Link& link_;
  Connection& connection_;
  bool enabled_ = false;
  bool waiting_ = false;
  bool userClosed_ = false;
  bool reported_ = false;
  std::string port_;
  int32_t baud_ = 0;
  std::string format_;
};
