// SPDX-License-Identifier: MIT
#include "terminal/session.h"

#include <algorithm>

#include "engine/bell_worker.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/reconnect.h"
#include "serial/serial_worker.h"
#include "settings/files.h"
#include "settings/palette_file.h"
#include "transfer/xmodem.h"

TerminalSession::TerminalSession(SessionHost& host, std::unique_ptr<EventLoop> loop, const std::string& configPath,
                                 const std::string& palettePath, const std::string& programPath)
    : host_(host),
      loop_(std::move(loop)),
      configPath_(configPath.empty() ? ConfigPath(AbsoluteFolder(programPath)) : configPath),
      palettePath_(palettePath.empty() ? PalettePath(programPath) : palettePath),
      term_(std::make_unique<Terminal>()) {
  Terminal& t = *term_;

  // Settings first: the screen font, colours and the remembered port.
  const bool loaded =
      LoadSettingsAtStart(configPath_, PaletteFileToRead(AbsoluteFolder(configPath_), palettePath_), settings_,
                          [this](const std::string& text) { host_.showMessage(text); });
  keepBadConfig_ = !loaded && FileExists(configPath_);
  ApplySettings(settings_, t.st, t.pal);
  LoadOptions(OptionsPath(configPath_), options_);
  fileOptions_ = options_;
  t.history.setCapacity(options_.historyLines);
  t.log.timestamps = options_.logTimestamps;
  applyLineEnds();

  wireConnection();
  xmodem_ = std::make_unique<Xmodem>(t.st, t.link);
  wireBoardTransfer();
  t.screen.showMessage = [this](const std::string& text) { host_.showMessage(text); };
  status_ = std::make_unique<StatusLine>(t.st, t.link);

  // The timers are made here and started with start(); until then each
  // rests.
  using Precision = EventLoop::Precision;
  using Shot = EventLoop::Shot;
  auto makeTimer = [this](Precision precision, Shot shot, int ms, void (TerminalSession::*handler)()) {
    return loop_->makeTimer(precision, shot, ms, [this, handler] { (this->*handler)(); });
  };
  receiveTimer_ = makeTimer(Precision::Precise, Shot::Repeating, ReceivePump::kTickMs, &TerminalSession::onReceiveTick);
  transferTimer_ =
      makeTimer(Precision::Precise, Shot::Repeating, PasteEngine::kIdleIntervalMs, &TerminalSession::onTransferTick);
  errorTimer_ = makeTimer(Precision::Precise, Shot::Repeating, kErrorTickMs, &TerminalSession::onErrorTick);
  reconnectTimer_ = makeTimer(Precision::Coarse, Shot::Repeating, kReconnectTickMs, &TerminalSession::onReconnectTick);
  frameTimer_ = makeTimer(Precision::Precise, Shot::Single, 0, &TerminalSession::paintFrame);

  // The busy rule counts from the last time the thread had nothing to do.
  loop_->setAboutToWait([this] { term_->st.IdleStamp = now(); });
}

TerminalSession::~TerminalSession() {
  stopWorkers();
  loop_->setAboutToWait(nullptr);
}

void TerminalSession::startWorkers() {
  if (serialWorker_) return;
  Terminal& t = *term_;
  bellWorker_ = std::make_unique<BellWorker>(t.st.BellCount);
  PostRxWakeups(t.link, *loop_, [this] { receiveWakeup(); });
  serialWorker_ = std::make_unique<SerialWorker>(t.link, conn_->Port());
}

void TerminalSession::stopWorkers() {
  // The workers go before the state they use.
  serialWorker_.reset();
  bellWorker_.reset();
}

uint64_t TerminalSession::now() const { return term_->link.clock().Now(); }

void TerminalSession::wireConnection() {
  Terminal& t = *term_;
  conn_ = std::make_unique<Connection>(t.link);
  conn_->LastPort = settings_.LastPort;
  conn_->LastBaud = settings_.LastBaud;
  conn_->LastFormat = settings_.LastFormat;
  conn_->showMessage = [this](const std::string& text) { host_.showMessage(text); };
  conn_->askAbortRetryIgnore = [this](const std::string& text) {
    setModalOpen(true);
    const int answer = host_.askAbortRetryIgnore(text);
    setModalOpen(false);
    return answer;
  };
  conn_->runConnectDialog = [this](std::string& port, int32_t& baud, std::string& format) {
    setModalOpen(true);
    const bool ok = host_.runConnectDialog(port, baud, format);
    setModalOpen(false);
    return ok;
  };
  conn_->setModalOpen = [this](bool open) { setModalOpen(open); };
  conn_->onOpened = [this](uint64_t) {
    // A new connection starts with the output flowing.
    term_->st.HoldScreen = false;
    wakeReceiveTick();
    settings_.LastPort = conn_->LastPort;
    settings_.LastBaud = conn_->LastBaud;
    settings_.LastFormat = conn_->LastFormat;
    // The emulation goes with the connection (connect dialog, --emulation).
    if (term_->emulation() != options_.emulation) term_->setEmulation(options_.emulation);
    if (reconnector_) reconnector_->Connected();
  };

  reporter_ = std::make_unique<ErrorReporter>(t.link, *conn_);
  reporter_->logFileName = [this] { return term_->log.FileName(); };
  reconnector_ = std::make_unique<Reconnector>(t.link, *conn_);
  reconnector_->SetEnabled(options_.reconnect);
  reporter_->deviceLost = [this] { return reconnector_->DeviceLost(); };
}

void TerminalSession::wireBoardTransfer() {
  // A message may come while the transfer handles received bytes: it opens
  // once that is done, never inside the byte loop.
  xmodem_->showMessage = [this](const std::string& text) {
    loop_->post([this, text] { host_.showMessage(text); });
  };
  xmodem_->showStatus = [this](std::string_view text) {
    term_->screen.EmitText(text);
    host_.placeCursor();
    paintFrame();
  };
  xmodem_->askSendFile = [this] { host_.askBoardFile(false); };
  xmodem_->askSaveFile = [this] { host_.askBoardFile(true); };
}

// --- running -------------------------------------------------------------------

void TerminalSession::stampClocks() {
  const uint64_t at = now();
  Terminal& t = *term_;
  t.link.LastRxTime = at;
  t.link.LastTxTime = at;
  t.vt.LastSeqTime = at;
  conn_->OpenTime = at;
  t.paste.PasteStartTime = at;
  t.paste.PasteLastTime = at;
  t.paste.PasteCrTime = at;
  // A worker waiting with nothing to do keeps its mark (it is not stuck).
  uint64_t loop = t.link.SerialLoopTime.load();
  if (loop != kParkedLoopTime) t.link.SerialLoopTime.compare_exchange_strong(loop, at);
  t.st.LastKeyTime = at;
  t.st.IdleStamp = at;
}

void TerminalSession::start() {
  if (started_ || closing_) return;
  started_ = true;
  stampClocks();
  receiveTimer_->start();
  transferTimer_->start();
  errorTimer_->start();
  reconnectTimer_->start();
}

void TerminalSession::setTimersEnabled(bool on) {
  for (LoopTimer* t : {receiveTimer_.get(), transferTimer_.get(), errorTimer_.get()}) {
    if (on) t->start();
    else t->stop();
  }
  // The new layers are drawn at the next tick, not after a rest.
  if (on) receiveTimer_->start(ReceivePump::kTickMs);
}

void TerminalSession::shutDown() {
  if (closing_) return;
  closing_ = true;
  Terminal& t = *term_;
  t.st.Logging = false;
  t.link.ConnState = LinkState::Offline;
  CollectSettings(settings_, t.st, t.pal);
  settings_.LastPort = conn_->LastPort;
  settings_.LastBaud = conn_->LastBaud;
  settings_.LastFormat = conn_->LastFormat;
  saveSettings();
  saveOptions();
  t.log.StopLog();
  conn_->ClosePort();
  receiveTimer_->stop();
  transferTimer_->stop();
  errorTimer_->stop();
  reconnectTimer_->stop();
  frameTimer_->stop();
}

void TerminalSession::onReceiveTick() {
  Terminal& t = *term_;
  // A tick that ends a rest finds a thread that was idle until now: the
  // busy rule must not take the rest for a busy spell.
  if (receiveTimer_->isActive() && receiveTimer_->interval() > ReceivePump::kTickMs) t.st.IdleStamp = now();
  if (!t.pump.BeginTick()) {
    // Skipped while the thread is busy: the next tick comes at the usual pace.
    scheduleReceiveTick(ReceivePump::kTickMs);
    return;
  }
  const uint64_t tickStart = now();
  host_.tickSteps(t.pump.Stale());
  conn_->BreakTick(t.st.BreakTimer, ReceivePump::kTickMs);
  t.pump.WatchWindowStep();
  t.pump.ScrollAwayStep();
  t.pump.ByteLoop(tickStart);
  startAnnouncedTransfer();
  host_.placeCursor();
  paintFrame();
  host_.repaintChanged();
  scheduleReceiveTick(nextReceiveDue(now()));
  paceSideTimers();
}

// Ticks that change nothing are not run: after each tick the next one is set
// for when something is due (a blink, a status age turning over, a modem
// line look), or at the tick pace while anything runs tick by tick. Bytes
// from the worker, keys, the mouse and the window's own commands bring the
// next tick forward (wakeReceiveTick).
int64_t TerminalSession::nextReceiveDue(uint64_t at) {
  const Terminal& t = *term_;
  const TermState& st = t.st;
  constexpr int64_t kTick = ReceivePump::kTickMs;
  const bool held = st.HoldScreen || st.XmRecvFlag || st.XmSendFlag;
  if (host_.wantsTicks() || st.BreakTimer > 0 || st.ScrollAway || st.XmWindowTimer > 0 || st.PastePos != 0 ||
      st.XmAnyFlag || st.CursorMoved || (!held && t.link.RxWaiting() > 0) || status_->view().BellPanelMs != 0 ||
      t.pump.Stale())
    return kTick;

  int64_t due = kRestMs;
  auto within = [&](int64_t ms) { due = std::min(due, ms); };
  const LinkState conn = t.link.ConnState.load();
  const int64_t nextHalfSecond = 2 * kBlinkQuarterMs - int64_t(at % (2 * kBlinkQuarterMs));
  if (!host_.shown()) {
    // Nothing of the window can be seen: the blink and the ages change
    // nothing shown. Online, the device is still looked at as often as
    // the blink would bring a look (paceSideTimers).
    if (conn == LinkState::Online) within(nextHalfSecond);
    return due + 1;
  }
  // The blink: the cursor shows in the first half of each second and hides
  // in the second; the online field alternates each quarter while the
  // screen is held. While connected the modem lines are looked at on these
  // wake-ups too (statusInputs, at most once a quarter), twice a second at
  // least.
  if (st.HoldScreen) within(kBlinkQuarterMs - int64_t(at % kBlinkQuarterMs));
  else if ((st.CursorVisible && st.PastePos == 0) || conn == LinkState::Online)
    within(nextHalfSecond);
  // The times since the last receive and send, while shown: tenths of a
  // second for the first minute, then whole seconds, then nothing changes.
  if (conn != LinkState::Offline || st.LampTest) {
    for (const uint64_t stamp : {t.link.LastRxTime.load(), t.link.LastTxTime.load()}) {
      const int64_t age = std::max<int64_t>(int64_t(at - stamp), 0);
      if (age < 60000) within(100 - age % 100);
      else if (age < 3600000) within(1000 - age % 1000);
    }
  }
  // One millisecond late: the timer and the clock the texts are made from
  // need not turn over in the same instant, and a tick a hair early would
  // find nothing changed and need another.
  return due + 1;
}

void TerminalSession::scheduleReceiveTick(int64_t ms) {
  // Not while the timers are stopped (before the start, while the screen's
  // layers are rebuilt, on closing).
  if (!receiveTimer_->isActive()) return;
  if (ms == ReceivePump::kTickMs && receiveTimer_->interval() == ReceivePump::kTickMs) return;
  receiveTimer_->start(int(ms));
}

void TerminalSession::wakeReceiveTick() {
  if (!receiveTimer_->isActive()) return;
  if (receiveTimer_->remainingTime() > ReceivePump::kTickMs) receiveTimer_->start(ReceivePump::kTickMs);
}

// The transfer, error and reconnect timers run only while they can find
// something: a paste or transfer, a report waiting or a device gone, a device
// being waited for. Otherwise they rest.
void TerminalSession::paceSideTimers() {
  if (closing_ || !errorTimer_->isActive()) return;
  const TermState& st = term_->st;
  const bool transfer = st.PastePos != 0 || st.XmAnyFlag;
  if (transfer && transferTimer_->interval() == kRestMs) transferTimer_->start(PasteEngine::kRunIntervalMs);
  else if (!transfer && transferTimer_->interval() != kRestMs) transferTimer_->start(kRestMs);
  // Whether the device is still there is looked at on the wake-ups the
  // session has anyway (while online the blink and the modem lines bring one
  // at least twice a second), at most once a quarter second; only a device
  // found gone brings the error timer's check forward. A device that goes
  // away mostly ends the connection at once through the worker (the port
  // hangs up), whose failure wakes the session like its bytes do.
  int errorMs = term_->link.PendingError.load() != 0 ? kErrorTickMs : kRestMs;
  const uint64_t at = now();
  if (errorTimer_->interval() == 0) {
    errorMs = 0;  // a check already brought forward
  } else if (at - deviceLookTime_ >= kDeviceLookMs) {
    deviceLookTime_ = at;
    if (reporter_->DeviceGone()) errorMs = 0;
  }
  if (errorTimer_->interval() != errorMs) errorTimer_->start(errorMs);
  const int reconnectMs = reconnector_->Waiting() ? kReconnectTickMs : kRestMs;
  if (reconnectTimer_->isActive() && reconnectTimer_->interval() != reconnectMs) reconnectTimer_->start(reconnectMs);
}

void TerminalSession::receiveWakeup() {
  // Nothing before the timers start, nor while they are stopped for new
  // layers: the ticks take the bytes when they run again.
  if (!receiveTimer_->isActive()) return;
  // Bytes after a rest: the thread was idle until they came.
  if (receiveTimer_->interval() > ReceivePump::kTickMs) term_->st.IdleStamp = now();
  wakeReceiveTick();
  if (!term_->pump.RunReceived()) return;
  startAnnouncedTransfer();
  host_.placeCursor();
  paintFrame();
}

void TerminalSession::paintFrame() {
  const uint64_t at = now();
  const int64_t due = framePacer_.Due(at);
  if (due == 0) {
    if (host_.repaintScreen()) framePacer_.Painted(at);
  } else if (!frameTimer_->isActive()) {
    frameTimer_->start(int(due));
  }
}

void TerminalSession::onTransferTick() {
  Terminal& t = *term_;
  if (t.st.XmAnyFlag) {
    // The board announced a transfer: it runs on its own from here, fed by
    // the receive pump and stepped by its timer.
    host_.startBoardTransfer();
    paceSideTimers();
    return;
  }
  const int current = transferTimer_->interval() == kRestMs ? PasteEngine::kIdleIntervalMs : transferTimer_->interval();
  const int interval = t.paste.Tick(current, t.vt.LastSeqTime, conn_->LinkBaud);
  if (interval != transferTimer_->interval()) transferTimer_->setInterval(interval);
  paceSideTimers();
}

void TerminalSession::onErrorTick() {
  // A check brought forward runs once; then the timer keeps its pace.
  if (errorTimer_->interval() < kErrorTickMs) errorTimer_->setInterval(kErrorTickMs);
  // The timer keeps running while a report is open; the next report waits
  // for that one to close.
  if (reporting_) return;
  reporting_ = true;
  const LinkState connBefore = term_->link.ConnState.load();
  const bool waitingBefore = reconnector_->Waiting();
  const std::vector<std::string> reports = reporter_->Tick();
  for (const std::string& text : reports) host_.showErrorReport(text);
  reporting_ = false;
  // A check that closed the port or started a wait for the device shows on
  // the status strip at once.
  if (!reports.empty() || term_->link.ConnState.load() != connBefore || reconnector_->Waiting() != waitingBefore)
    wakeReceiveTick();
  paceSideTimers();
}

void TerminalSession::onReconnectTick() {
  // Not while a dialog of ours is up, nor again while a report of the
  // last check is still open.
  if (reconnectChecking_ || modalOpen_ || closing_) return;
  reconnectChecking_ = true;
  if (reconnector_->Check() == Reconnector::Outcome::Reconnected) {
    host_.repaintScreen();
    wakeReceiveTick();
  }
  reconnectChecking_ = false;
  paceSideTimers();
}

void TerminalSession::setModalOpen(bool open) {
  modalOpen_ = open;
  wakeReceiveTick();
}

StatusInputs TerminalSession::statusInputs(uint64_t at) {
  Terminal& t = *term_;
  StatusInputs in;
  in.LinkPort = conn_->LinkPort;
  in.LinkBaud = conn_->LinkBaud;
  in.Waiting = reconnector_->Waiting();
  in.WaitingPort = reconnector_->Port();
  in.WaitingBaud = reconnector_->Baud();
  if (t.link.ConnState.load() == LinkState::Online) {
    // The modem lines are asked of the device once a blink quarter, and
    // at once on a new connection or after the session changed them.
    const uint64_t quarter = at / kBlinkQuarterMs;
    const uint32_t id = t.link.ConnId.load();
    if (!modemKnown_ || quarter != modemQuarter_ || id != modemConnId_) {
      modemOk_ = conn_->ReadModemLines(modem_);
      modemKnown_ = true;
      modemQuarter_ = quarter;
      modemConnId_ = id;
    }
    in.ModemLinesOk = modemOk_;
    in.Dtr = modem_.dtr;
    in.Rts = modem_.rts;
    in.Cts = modem_.cts;
    in.Dsr = modem_.dsr;
  } else {
    modemKnown_ = false;
  }
  in.PasteSize = t.paste.PasteSize;
  in.LastSeqTime = t.vt.LastSeqTime;
  in.ModalOpen = modalOpen_;
  in.Xterm = t.xtermOn();
  if (in.Xterm) in.Title = t.xtermTitle;
  return in;
}

// --- connection commands -------------------------------------------------------

void TerminalSession::connectCommand(bool fromMenu) { conn_->ConnectCommand(fromMenu); }

void TerminalSession::disconnectCommand() {
  conn_->DisconnectCommand();
  userDisconnected();
}

void TerminalSession::userDisconnected() { reconnector_->UserDisconnect(); }

void TerminalSession::escapeCommFunction(int func) {
  conn_->EscapeCommFunction(func);
  modemKnown_ = false;  // the status strip shows the new lines at once
}

void TerminalSession::startAnnouncedTransfer() {
  if (!term_->st.XmAnyFlag || closing_) return;
  host_.startBoardTransfer();
}

void TerminalSession::connectAtStart() {
  if (!startConnection_ || closing_) return;
  const CommandLine cl = *startConnection_;
  startConnection_.reset();
  if (term_->link.ConnState.load() == LinkState::Online) return;
  // The connect dialog offers this speed when none is remembered.
  constexpr int32_t kFallbackBaud = 38400;
  const int32_t baud = cl.baud > 0 ? cl.baud : conn_->LastBaud > 0 ? conn_->LastBaud : kFallbackBaud;
  const std::string format = !cl.format.empty() ? cl.format : conn_->LastFormat;
  conn_->ConnectTo(cl.port, baud, format);
}

// --- options and files -----------------------------------------------------------

void TerminalSession::applyLineEnds() {
  TermState& st = term_->st;
  st.ImplicitCr = options_.implicitCr;
  st.ImplicitLf = options_.implicitLf;
  st.EnterSends = options_.enterSends;
}

void TerminalSession::setAutoReconnect(bool on) {
  options_.reconnect = on;
  reconnectForRun_ = false;  // the user's choice is kept
  reconnector_->SetEnabled(on);
  saveOptions();
}

void TerminalSession::setImplicitCr(bool on) {
  options_.implicitCr = on;
  implicitCrForRun_ = false;
  applyLineEnds();
  saveOptions();
}

void TerminalSession::setImplicitLf(bool on) {
  options_.implicitLf = on;
  implicitLfForRun_ = false;
  applyLineEnds();
  saveOptions();
}

void TerminalSession::setEnterSends(int choice) {
  options_.enterSends = choice;
  enterForRun_ = false;
  applyLineEnds();
  saveOptions();
}

void TerminalSession::setLogTimestamps(bool on) {
  term_->log.timestamps = on;
  options_.logTimestamps = on;
  saveOptions();
}

void TerminalSession::saveOptions() {
  Options keep = options_;
  if (reconnectForRun_) keep.reconnect = fileOptions_.reconnect;
  if (implicitCrForRun_) keep.implicitCr = fileOptions_.implicitCr;
  if (implicitLfForRun_) keep.implicitLf = fileOptions_.implicitLf;
  if (enterForRun_) keep.enterSends = fileOptions_.enterSends;
  if (keep == fileOptions_) return;
  const std::string path = OptionsPath(configPath_);
  std::string why;
  if (SaveOptions(path, keep, &why)) {
    fileOptions_ = keep;
    failedOptions_.reset();
    return;
  }
  // Said when it happens, once for the same settings (not again at exit).
  if (failedOptions_ && *failedOptions_ == keep) return;
  failedOptions_ = keep;
  host_.showMessage("\r      Failed to write to options file:      \r      " + path + "      \r      " + why +
                    "      \r");
}

void TerminalSession::saveSettings() {
  // The rewrite keeps nothing that followed a bad line: keep the old file once.
  if (keepBadConfig_) KeepBadConfig(configPath_);
  keepBadConfig_ = false;
  SaveConfig(configPath_, settings_, [this](const std::string& text) { host_.showMessage(text); });
}

void TerminalSession::applyCommandLine(const CommandLine& cl) {
  if (cl.reconnect && !options_.reconnect) {
    options_.reconnect = true;
    reconnectForRun_ = true;
    reconnector_->SetEnabled(true);
  }
  if (cl.implicitCr && !options_.implicitCr) {
    options_.implicitCr = true;
    implicitCrForRun_ = true;
  }
  if (cl.implicitLf && !options_.implicitLf) {
    options_.implicitLf = true;
    implicitLfForRun_ = true;
  }
  if (cl.enterSends >= 0 && cl.enterSends != options_.enterSends) {
    options_.enterSends = cl.enterSends;
    enterForRun_ = true;
  }
  if (cl.emulation) options_.emulation = *cl.emulation;
  applyLineEnds();
  if (!cl.port.empty()) startConnection_ = cl;
  else startConnection_.reset();
}
