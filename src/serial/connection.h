// SPDX-License-Identifier: MIT
#pragma once
// Opening, configuring and closing the serial device, the CONNECT and
// DISCONNECT commands, the DTR/RTS controls and the break timing. Runs on the
// user-interface thread; the serial worker reads Link::ConnState and works
// the port this object owns.
//
// The window wires the hooks: the message boxes, the connect dialog, the
// stamp of the escape interpreter and ModalOpen. Without them the
// connection still works: a missing answer hook answers Abort, a missing
// dialog hook cancels.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/link.h"
#include "serial/port.h"


// Answers of the Abort/Retry/Ignore box (the classic dialog result numbers).
enum DialogAnswer : int { AnswerAbort = 3, AnswerRetry = 4, AnswerIgnore = 5 };

// Line controls of the modem-line hotkeys: the system's own numbers, which
// <windows.h> defines as macros of the same names.
#ifndef SETRTS
enum EscapeFunction : int { SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6 };
#endif

class Connection {
 public:
  explicit Connection(Link& link, std::unique_ptr<SerialPort> port = MakeSerialPort());
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SerialPort& Port() { return *port_; }

  // Opens the named port; ConnState is Online on success. Failures are shown at
  // once through the hooks.
  void OpenPort(const std::string& portName, int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits);
  // Offline, the bytes still queued dropped, the worker kept away from the
  // port, the device closed. Bounded in time: a worker that stays inside a
  // port call is reported as busy, and the port frees the device only once
  // that call has left it. Remembered settings stay.
  void ClosePort();

  // CONNECT: from the menu (`fromMenu`) or from the quick-reconnect hotkey.
  void ConnectCommand(bool fromMenu);
  // CONNECT with these values as if they had been confirmed in the connect
  // dialog (the port given at start, the automatic reconnect): no dialog;
  // on success they become the remembered settings.
  void ConnectTo(const std::string& port, int32_t baud, const std::string& format);
  // DISCONNECT.
  void DisconnectCommand();

  // DTR/RTS hotkeys: SETDTR, CLRDTR, SETRTS, CLRRTS; only online, failures ignored.
  void EscapeCommFunction(int function);
  // The break timing, run on every tick of the 15 ms timer: `breakTimer` is
  // TermState::BreakTimer (-1 idle, 0 requested, >0 running).
  void BreakTick(int64_t& breakTimer, int32_t intervalMs = 15);

  // The modem lines as the device reports them now; false, with every line
  // off, when they cannot be read.
  bool ReadModemLines(ModemLines& lines);

  // --- the open connection ---
  std::string LinkPort;  // empty when offline
  int32_t LinkBaud = 0;  // 0 when offline
  uint64_t OpenTime = 0;
  // The system's code of the last refused "CreateFile" step, 0 when the
  // last open got past it.
  int LastOpenError = 0;

  // --- remembered settings (the configuration file fills and stores them) ---
  std::string LastPort;
  int32_t LastBaud = 0;
  std::string LastFormat = "8-N-1";

  // --- the connect dialog's values ---
  std::string DialogPort;
  int32_t DialogBaud = 0;
  std::string DialogFormat = "8-N-1";

  // --- hooks ---
  // Error dialog with an OK button.
  std::function<void(const std::string& text)> showMessage;
  // Warning dialog with Abort, Retry and Ignore; returns a DialogAnswer
  // (anything else, e.g. the box closed, counts as Abort).
  std::function<int(const std::string& text)> askAbortRetryIgnore;
  // Shows the connect dialog with DialogPort/DialogBaud/DialogFormat as
  // presets; it updates them and returns true on OK.
  std::function<bool(std::string& port, int32_t& baud, std::string& format)> runConnectDialog;
  // Sets the window's ModalOpen around the connect dialog.
  std::function<void(bool)> setModalOpen;
  // Called after a successful open with the stamp shared by LastRxTime,
  // LastTxTime and OpenTime: the escape interpreter's LastSeqTime takes it.
  std::function<void(uint64_t now)> onOpened;

 private:
  // The worker is stuck inside a port call: raises the busy report.
  bool SerialWorkerStuck();
  // The busy report from the worker's BusyStage, SerialInRead, SerialInWrite.
  void ReportBusy();
  // ConnState Offline, then the quiet handshake: wait (300 ms) until the worker has
  // left every port call and seen the connection offline; if it has not, close
  // the device to cancel the call and wait once more. False, with the busy
  // report raised, when the worker is still inside a call.
  bool QuietWorker();
  // Opens DialogPort with DialogBaud and DialogFormat.
  void OpenDialogChoice();

  Link& link_;
  std::unique_ptr<SerialPort> port_;
};
