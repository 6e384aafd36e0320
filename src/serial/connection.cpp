// SPDX-License-Identifier: MIT
#include "serial/connection.h"

#include "serial/clock.h"
#include "serial/errors.h"
#include "serial/serial_worker.h"

namespace {

// Steps of the open sequence as the messages name them.
constexpr const char* kStepCreateFile = "CreateFile";
constexpr const char* kStepSetupComm = "SetupComm";
constexpr const char* kStepBuildCommDCB = "BuildCommDCB";
constexpr const char* kStepSetCommState = "SetCommState";
constexpr const char* kStepSetCommTimeouts = "SetCommTimeouts";

void CloseQuietly(SerialPort& port) {
  try {
    port.Close();
  } catch (...) {
  }
}

}  // namespace

Connection::Connection(Link& link, std::unique_ptr<SerialPort> port) : link_(link), port_(std::move(port)) {}

bool Connection::QuietWorker() {
  link_.ConnState.store(LinkState::Offline, std::memory_order_release);
  if (!link_.WorkerAttached.load(std::memory_order_acquire)) return true;
  auto handshake = [this] {
    link_.SerialSync.store(3, std::memory_order_release);
    link_.WakeWorker();
    // The worker counts SerialSync down at the end of each pass: at 0 it has
    // left every port call and seen the connection offline.
    return WaitUpTo(300, [this] { return link_.SerialSync.load(std::memory_order_acquire) == 0; });
  };
  if (handshake()) return true;
  // Still inside a call (a write that waits for the line): closing cancels
  // it, and the port frees the device only once the call has left it.
  CloseQuietly(*port_);
  if (handshake()) return true;
  ReportBusy();
  return false;
}

void Connection::OpenPort(const std::string& portName, int32_t baud, int32_t dataBits, int32_t parity,
                          int32_t stopBits) {
  // The worker is kept away from the old device before that is closed, and
  // from the new one until it is configured; bytes queued on a connection
  // that was still online are dropped with it.
  if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) link_.DiscardTx();
  const bool quiet = QuietWorker();
  CloseQuietly(*port_);
  // A worker that does not come out of its call must not meet a new device.
  if (!quiet) return;
  // Failures the worker meets from now on belong to the new connection.
  link_.ConnId.fetch_add(1, std::memory_order_acq_rel);

  // A device path is used whole: stable names under /dev/serial/by-id are
  // often longer than the 80 characters a short device name would need.
  const std::string path = DevicePath(portName);
  const char* step = kStepCreateFile;

  // Runs one step, asking Abort/Retry/Ignore while it fails. False: aborted.
  auto runStep = [&](const char* name, const std::function<int()>& call) {
    step = name;
    for (;;) {
      const int err = call();
      if (err == 0) return true;
      const int answer = askAbortRetryIgnore ? askAbortRetryIgnore(PortErrorText(name, err, portName)) : AnswerAbort;
      if (answer == AnswerRetry) continue;
      if (answer == AnswerIgnore) return true;
      CloseQuietly(*port_);
      return false;
    }
  };

  LastOpenError = 0;
  try {
    const int err = port_->Open(path);
    if (err != 0) {
      LastOpenError = err;
      if (showMessage) showMessage(PortErrorText(kStepCreateFile, err, portName));
      return;
    }
    if (!runStep(kStepSetupComm, [&] { return port_->SetupBuffers(); })) return;

    // All fields zero: settings the definition text does not fill in are
    // refused when applied.
    PortSettings block{0, 0, 0, 0};
    const std::string definition = CommDefinition(baud, dataBits, parity, stopBits);
    if (!runStep(kStepBuildCommDCB, [&] { return ReadCommDefinition(definition, block); })) return;
    if (!runStep(kStepSetCommState, [&] { return port_->Apply(block); })) return;
    if (!runStep(kStepSetCommTimeouts, [&] { return port_->SetNonBlockingReads(); })) return;
  } catch (...) {
    CloseQuietly(*port_);
    if (showMessage) showMessage(PortExceptionText(step));
    return;
  }

  const uint64_t now = link_.clock().Now();
  link_.LastRxTime.store(now, std::memory_order_release);
  link_.LastTxTime.store(now, std::memory_order_release);
  OpenTime = now;
  if (onOpened) onOpened(now);
  LinkPort = portName;
  LinkBaud = baud;
  LastPort = portName;
  LastBaud = baud;
  const char letter = (parity >= 0 && parity <= 2) ? "NOE"[parity] : 'N';
  LastFormat = (std::to_string(dataBits) + "-" + letter + "-" + std::to_string(stopBits)).substr(0, 5);
  link_.ConnState.store(LinkState::Online, std::memory_order_release);
  link_.WakeWorker();  // the first pass on the new device, now
}

void Connection::ClosePort() {
  // Nothing queued before the disconnect goes out later, on this connection
  // or the next.
  link_.DiscardTx();
  QuietWorker();
  // BusyStage is the worker's: it names the call the worker is inside, which
  // a close on this thread must not overwrite.
  CloseQuietly(*port_);
  LinkPort.clear();
  LinkBaud = 0;
}

void Connection::ReportBusy() {
  // The fourth data word keeps its value.
  const int32_t data[3] = {link_.BusyStage.load(std::memory_order_acquire),
                           link_.SerialInRead.load(std::memory_order_acquire) ? 1 : 0,
                           link_.SerialInWrite.load(std::memory_order_acquire) ? 1 : 0};
  link_.RaiseErrorWords(kErrBusy, 3, data);
}

bool Connection::SerialWorkerStuck() {
  if (!link_.WorkerStale(link_.clock().Now())) return false;
  // Opening a second time would not help.
  ReportBusy();
  return true;
}

void Connection::ConnectCommand(bool fromMenu) {
  if (SerialWorkerStuck()) return;

  if (LastPort.empty() || LastBaud == 0) {
    DialogPort.clear();
    DialogBaud = 0;
    DialogFormat = "8-N-1";
    LastPort.clear();
    LastBaud = 0;
    LastFormat = "8-N-1";
  } else {
    DialogPort = LastPort;
    DialogBaud = LastBaud;
    DialogFormat = LastFormat;
  }

  bool ok = false;
  if (!fromMenu && !DialogPort.empty()) {
    // Quick reconnect: a failed attempt forgets the port, so the next one
    // shows the dialog.
    LastPort.clear();
    LastBaud = 0;
    LastFormat = "8-N-1";
    ok = true;
  } else {
    if (setModalOpen) setModalOpen(true);
    try {
      ok = runConnectDialog && runConnectDialog(DialogPort, DialogBaud, DialogFormat);
    } catch (...) {
      ok = false;
    }
    if (setModalOpen) setModalOpen(false);
  }
  if (ok) OpenDialogChoice();
}

void Connection::ConnectTo(const std::string& port, int32_t baud, const std::string& format) {
  if (SerialWorkerStuck()) return;
  DialogPort = port;
  DialogBaud = baud;
  DialogFormat = format;
  OpenDialogChoice();
}

void Connection::OpenDialogChoice() {
  std::string f = DialogFormat;
  if (f.size() < 5) f += std::string("8-N-1").substr(f.size());
  const int32_t dataBits = f[0] - '0';
  const size_t p = std::string("NOE").find(f[2]);
  const int32_t parity = p == std::string::npos ? -1 : int32_t(p);
  const int32_t stopBits = f[4] - '0';
  OpenPort(DialogPort, DialogBaud, dataBits, parity, stopBits);
}

void Connection::DisconnectCommand() {
  if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) ClosePort();
}

void Connection::EscapeCommFunction(int function) {
  if (link_.ConnState.load(std::memory_order_acquire) != LinkState::Online) return;
  try {
    switch (function) {
      case SETDTR: port_->SetDtr(true); break;
      case CLRDTR: port_->SetDtr(false); break;
      case SETRTS: port_->SetRts(true); break;
      case CLRRTS: port_->SetRts(false); break;
      default: break;
    }
  } catch (...) {
  }
}

void Connection::BreakTick(int64_t& breakTimer, int32_t intervalMs) {
  if (breakTimer == -1) return;
  const bool online = link_.ConnState.load(std::memory_order_acquire) == LinkState::Online;
  if (breakTimer == 0 && online) {
    try {
      port_->SetBreak(true);
    } catch (...) {
    }
  }
  breakTimer += intervalMs;
  if (breakTimer > 200) {
    if (online) {
      try {
        port_->SetBreak(false);
      } catch (...) {
      }
    }
    breakTimer = -1;
  }
}

bool Connection::ReadModemLines(ModemLines& lines) {
  lines = ModemLines{};
  int err = 0;
  try {
    err = port_->GetModemLines(lines);
  } catch (...) {
    err = -1;
  }
  if (err != 0) lines = ModemLines{};
  return err == 0;
}
