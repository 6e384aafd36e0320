// SPDX-License-Identifier: MIT
#pragma once
// One terminal session without its window: the terminal, the connection and
// its workers, the timers and what they run (the receive tick, the paste and
// board transfer tick, the error reports, the automatic reconnect's checks),
// the board transfer's hooks, the status strip's inputs and the files the
// session keeps (configuration, palette, options). What only a window can
// do (repaint, place the cursor, dialogs, the status strip) it asks of a
// SessionHost.
//
// Every timer runs only while something is due: the receive tick at its
// pace while bytes wait or anything runs tick by tick, else it sleeps until
// the next blink, status age change or modem-line look (nextReceiveDue;
// while the window cannot be seen, only the look at the device online),
// brought forward by the worker's wake-up, a key or the mouse (wakeReceiveTick);
// the transfer timer during a paste or transfer, the error timer while a
// report waits, the reconnect timer while a device is waited for
// (paceSideTimers). Times are read from the link's clock; the timers and
// the worker's wake-up run in an EventLoop the session is given.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/status.h"
#include "serial/port.h"
#include "settings/command_line.h"
#include "settings/config.h"
#include "settings/options.h"
#include "terminal/event_loop.h"
#include "terminal/rx_wakeup.h"
#include "terminal/terminal.h"

class BellWorker;
class Connection;
class ErrorReporter;
class Reconnector;
class SerialWorker;
class Xmodem;

// What the session asks of its window.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // A message the user acknowledges ("\r" breaks lines); returns when closed.
  virtual void showMessage(const std::string& text) = 0;
  // An error report (the error title); returns when closed.
  virtual void showErrorReport(const std::string& text) = 0;
  // A question with Abort, Retry and Ignore (ConnectAnswer).
  virtual int askAbortRetryIgnore(const std::string& text) = 0;
  // The connect dialog; false when cancelled.
  virtual bool runConnectDialog(std::string& port, int32_t& baud, std::string& format) = 0;
  // The window's part of a receive tick, before the bytes: its own steps
  // (fade-in, cursor colour and blink) and the status strip. `stale`: the
  // serial worker has not come round for too long.
  virtual void tickSteps(bool stale) = 0;
  // The cursor block to where the terminal's cursor is now.
  virtual void placeCursor() = 0;
  // Paint what changed on the screen; true when something was painted.
  virtual bool repaintScreen() = 0;
  // The end of a receive tick, after the screen's repaint: paint what the
  // tick changed in the window's own widgets (status strip, cursor block).
  virtual void repaintChanged() = 0;
  // The window runs something tick by tick of its own (the fade-in).
  virtual bool wantsTicks() = 0;
  // Whether any of the window can be seen (it is not minimised nor
  // unmapped). While it cannot, the blink and the status ages wake nothing;
  // the window runs a tick (onReceiveTick) when it is seen again.
  virtual bool shown() { return true; }
  // The board announced a transfer (XmAnyFlag): start it.
  virtual void startBoardTransfer() = 0;
  // The board's transfer asks for a file to send (false) or to save (true);
  // the answer goes to Xmodem::SendFileChosen / SaveFileChosen.
  virtual void askBoardFile(bool save) = 0;
};

class TerminalSession {
 public:
  // `loop`: the user-interface thread's, where the timers and the worker's
  // wake-ups run. `configPath` empty: the per-user configuration file;
  // `palettePath` empty: `programPath` (the program file's) with ".pal".
  // Loads the files and wires the parts; the workers start with
  // startWorkers() (once whatever reads the link's hooks from the worker is
  // set), the timers with start().
  TerminalSession(SessionHost& host, std::unique_ptr<EventLoop> loop, const std::string& configPath = {},
                  const std::string& palettePath = {}, const std::string& programPath = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  Terminal& terminal() { return *term_; }
  const Terminal& terminal() const { return *term_; }
  Connection& connection() { return *conn_; }
  ErrorReporter& reporter() { return *reporter_; }
  Reconnector& reconnector() { return *reconnector_; }
  Xmodem& xmodem() { return *xmodem_; }
  StatusLine& status() { return *status_; }
  Settings& settings() { return settings_; }
  Options& options() { return options_; }
  const std::string& configPath() const { return configPath_; }

  EventLoop& loop() { return *loop_; }
  LoopTimer* receiveTimer() const { return receiveTimer_.get(); }
  LoopTimer* transferTimer() const { return transferTimer_.get(); }
  LoopTimer* errorTimer() const { return errorTimer_.get(); }
  LoopTimer* reconnectTimer() const { return reconnectTimer_.get(); }

  // The serial and bell workers; stopped before the state they use goes.
  void startWorkers();
  void stopWorkers();
  // Stamps the clocks and starts the timers (once; the window's first
  // activation).
  void start();
  bool started() const { return started_; }
  // Stops or restarts the timers while the screen's layers are rebuilt.
  void setTimersEnabled(bool on);
  // Offline, files saved, port closed, timers stopped. Once.
  void shutDown();
  bool closing() const { return closing_; }

  // The timers' handlers (public so tests can drive them).
  void onReceiveTick();
  void onTransferTick();
  void onErrorTick();
  void onReconnectTick();

  // Brings the receive tick forward to the tick pace (bytes, a key, the
  // mouse, a command that changes the screen or the status strip).
  void wakeReceiveTick();
  // Sets the transfer, error and reconnect timers for what is due now.
  void paceSideTimers();
  // When the next receive tick is due, in milliseconds from `now`.
  int64_t nextReceiveDue(uint64_t now);
  // Paint now, or at the next display frame while bytes keep coming.
  void paintFrame();
  // Stamps the time stamps the status ages and the busy rule count from.
  void stampClocks();

  // A dialog of ours is open: no reconnect checks; the status strip shows it.
  void setModalOpen(bool open);
  bool modalOpen() const { return modalOpen_; }

  // What the status strip shows of the session: the connection, the wait
  // for the device, the modem lines (asked of the device at most once a
  // blink quarter while online), the paste, the xterm title and whether a
  // dialog is open. The window adds its own.
  StatusInputs statusInputs(uint64_t now);

  // Connection commands: the connect dialog or the quick reconnect; the
  // user's disconnect; the command line's port after the fade-in; a modem
  // line change (shown at once).
  void connectCommand(bool fromMenu);
  void disconnectCommand();
  // The port was closed by the user (from the keyboard or the menu).
  void userDisconnected();
  void connectAtStart();
  void escapeCommFunction(int func);
  // The board announced a transfer: the host starts it.
  void startAnnouncedTransfer();

  // The options: --reconnect and line ends from the command line hold for
  // this run and are not saved; the menu's choices are saved.
  void applyCommandLine(const CommandLine& cl);
  bool hasStartConnection() const { return startConnection_.has_value(); }
  void setAutoReconnect(bool on);
  void setImplicitCr(bool on);
  void setImplicitLf(bool on);
  void setEnterSends(int choice);
  void setLogTimestamps(bool on);
  // Writes the options file when what is to be kept changed; a failure is
  // shown once for the same options.
  void saveOptions();
  // Writes the configuration file (keeping a bad one once).
  void saveSettings();

  // The time stamps' clock: the link's.
  uint64_t now() const;

  // A timer with nothing to do waits this long (and is brought forward when
  // something comes up); the others' paces.
  static constexpr int kRestMs = 3600000;
  static constexpr int kErrorTickMs = 300;
  static constexpr int kReconnectTickMs = 250;
  static constexpr int kBlinkQuarterMs = 250;
  // The device-missing check's look at the file system, at most this often.
  static constexpr int kDeviceLookMs = 250;

 private:
  void wireConnection();
  void wireBoardTransfer();
  void applyLineEnds();
  void receiveWakeup();
  void scheduleReceiveTick(int64_t ms);

  SessionHost& host_;
  // Before everything that makes timers of it or posts to it.
  std::unique_ptr<EventLoop> loop_;
  std::string configPath_;
  std::string palettePath_;
  std::unique_ptr<Terminal> term_;
  Settings settings_;
  bool keepBadConfig_ = false;  // the file did not load cleanly and is not yet kept
  // The options file: what is in force, and what the file holds.
  Options options_;
  Options fileOptions_;
  bool reconnectForRun_ = false;  // --reconnect: on for this run, not saved
  // Line ends from the command line: for this run, not saved.
  bool implicitCrForRun_ = false, implicitLfForRun_ = false, enterForRun_ = false;
  std::optional<Options> failedOptions_;  // the last options a write failed for (reported once)
  std::optional<CommandLine> startConnection_;

  std::unique_ptr<Connection> conn_;
  std::unique_ptr<ErrorReporter> reporter_;
  std::unique_ptr<Reconnector> reconnector_;
  std::unique_ptr<Xmodem> xmodem_;
  std::unique_ptr<StatusLine> status_;

  std::unique_ptr<LoopTimer> receiveTimer_;
  std::unique_ptr<LoopTimer> transferTimer_;
  std::unique_ptr<LoopTimer> errorTimer_;
  std::unique_ptr<LoopTimer> reconnectTimer_;
  std::unique_ptr<LoopTimer> frameTimer_;  // the next frame while bytes keep coming
  FramePacer framePacer_;

  bool started_ = false;
  bool closing_ = false;
  bool modalOpen_ = false;
  bool reporting_ = false;
  bool reconnectChecking_ = false;
  uint64_t deviceLookTime_ = 0;  // the last look whether the device is still there

  // The modem lines as last asked of the device (statusInputs).
  ModemLines modem_{};
  bool modemOk_ = false;
  bool modemKnown_ = false;
  uint64_t modemQuarter_ = 0;
  uint32_t modemConnId_ = 0;

  // Last: they go first, before the state they use.
  std::unique_ptr<BellWorker> bellWorker_;
  std::unique_ptr<SerialWorker> serialWorker_;
};
