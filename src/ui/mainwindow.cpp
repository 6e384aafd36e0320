// SPDX-License-Identifier: MIT
#include "ui/mainwindow.h"

#include <QAbstractEventDispatcher>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStandardPaths>
#include <QWheelEvent>

#include "engine/copy_text.h"
#include "engine/history.h"
#include "engine/screen_font.h"
#include "engine/status.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/error_reporter.h"
#include "serial/errors.h"
#include "serial/reconnect.h"
#include "serial/serial_worker.h"
#include "transfer/log.h"
#include "transfer/xmodem.h"
#include "ui/caps_lock.h"
#include "settings/colours.h"
#include "ui/connect_dialog.h"
#include "ui/copy_view.h"
#include "ui/popup_menu.h"
#include "ui/transfer_window.h"
#include "ui/screen_panel.h"
#include "ui/status_strip.h"
#include "settings/window_geometry.h"
#include "ui/keyboard_picture.h"
#include "settings/options.h"
#include "ui/palette_editor.h"
#include "settings/palette_file.h"
#include "ui/screen_picture.h"

namespace {

QColor toQColor(Rgb c) { return QColor(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

// Message texts use "\r" as line breaks; a message box wants "\n".
QString messageText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace('\r', '\n');
  return s;
}

}  // namespace

MainWindow::MainWindow(const QString& configPath, const QString& palettePath)
    : configPath_(configPath.isEmpty() ? ConfigPath() : configPath),
      palettePath_(palettePath.isEmpty() ? QCoreApplication::applicationFilePath() + ".pal" : palettePath),
      term_(std::make_unique<Terminal>()) {
  setUp();
}

MainWindow::~MainWindow() {
  if (!closing_) shutDown();
  // The workers go before the state they use.
  serialWorker_.reset();
  bellWorker_.reset();
  qApp->removeEventFilter(this);
}

QWidget* MainWindow::screenPanel() const { return screenPanel_; }

QMenu* MainWindow::popupMenu() const { return popupMenu_; }

bool MainWindow::cursorShown() const {
  return cursorBlock_->isVisible() && static_cast<const CursorBlock*>(cursorBlock_)->lit();
}

QImage MainWindow::composedScreen() { return screenPanel_->composed().copy(); }

void MainWindow::setUp() {
  // No application display name is set, ever: X11 appends it to every
  // title, and a desktop here shows the window caption in its task bar.
  setWindowTitle("Skelbo64");
  Terminal& t = *term_;

  // Settings first: the screen font, colours and the remembered port.
  const bool loaded =
      LoadSettingsAtStart(configPath_, PaletteFileToRead(QFileInfo(configPath_).absolutePath(), palettePath_),
                          settings_, [this](const QString& text) { showModalMessage(text.toStdString()); });
  keepBadConfig_ = !loaded && QFileInfo::exists(configPath_);
  ApplySettings(settings_, t.st, t.pal);
  LoadOptions(OptionsPath(configPath_), options_);
  fileOptions_ = options_;
  t.history.setCapacity(options_.historyLines);
  t.log.timestamps = options_.logTimestamps;
  applyLineEnds();

  conn_ = std::make_unique<Connection>(t.link);
  conn_->LastPort = settings_.LastPort.toStdString();
  conn_->LastBaud = settings_.LastBaud;
  conn_->LastFormat = settings_.LastFormat.toStdString();
  conn_->showMessage = [this](const std::string& text) { showModalMessage(text); };
  conn_->askAbortRetryIgnore = [this](const std::string& text) {
    SetModalOpen(true);
    const auto b = QMessageBox::warning(this, windowTitle(), messageText(text),
                                        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    SetModalOpen(false);
    return b == QMessageBox::Abort ? AnswerAbort : b == QMessageBox::Retry ? AnswerRetry : AnswerIgnore;
  };
  conn_->runConnectDialog = [this](std::string& port, int32_t& baud, std::string& format) {
    return runConnectDialog(port, baud, format);
  };
  conn_->setModalOpen = [this](bool open) { SetModalOpen(open); };
  conn_->onOpened = [this](uint64_t) {
    // A new connection starts with the output flowing.
    term_->st.HoldScreen = false;
    wakeReceiveTick();
    settings_.LastPort = QString::fromStdString(conn_->LastPort);
    settings_.LastBaud = conn_->LastBaud;
    settings_.LastFormat = QString::fromStdString(conn_->LastFormat);
    // The emulation goes with the connection (connect dialog, --emulation).
    if (term_->emulation() != options_.emulation) term_->setEmulation(options_.emulation);
    if (reconnector_) reconnector_->Connected();
  };

  reporter_ = std::make_unique<ErrorReporter>(t.link, *conn_);
  reporter_->logFileName = [this] { return term_->log.FileName(); };
  setUpReconnect();

  xmodem_ = std::make_unique<Xmodem>(t.st, t.link);
  setUpBoardTransfer();
  setUpTransfers();

  t.screen.showMessage = [this](const std::string& text) { showModalMessage(text); };

  status_ = std::make_unique<StatusLine>(t.st, t.link);
  input_ = std::make_unique<InputHandler>(t.st, t.link, t.screen, *this, t.emulationState(), t.xtermModes);

  buildWidgets();
  buildPopupMenu();
  relayout();
  // The status strip shows the real offline state from the first paint.
  stampClocks();
  statusStep();

  // Start up invisible; the first activation fades the window in.
  setWindowOpacity(0.0);

  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) onActivated();
    else onDeactivated();
  });
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] { onIdle(); });

  bellWorker_ = std::make_unique<BellWorker>(t.st.BellCount);
  wireReceiveWakeup();
  serialWorker_ = std::make_unique<SerialWorker>(t.link, conn_->Port());
}

void MainWindow::buildWidgets() {
  central_ = new QWidget(this);
  central_->setAutoFillBackground(true);
  QPalette bg = central_->palette();
  bg.setColor(QPalette::Window, QColor(192, 192, 192));  // silver
  central_->setPalette(bg);
  setCentralWidget(central_);

  statusStrip_ = std::make_unique<StatusStrip>(central_);
  statusStrip_->applyAll(status_->view());

  screenFrame_ = new ScreenFrame(central_);
  screenPanel_ = new ScreenPanel(central_, *term_);
  screenPanel_->setObjectName("screenPanel_");
  screenPanel_->setInput(input_.get());
  // The input method hands over what dead keys compose (^ a, ^ Space).
  setAttribute(Qt::WA_InputMethodEnabled);
  screenPanel_->setAttribute(Qt::WA_InputMethodEnabled);

  keyboardPicture_ = new QLabel(screenPanel_);
  keyboardPicture_->setObjectName("keyboardPicture_");
  keyboardPicture_->setPixmap(QPixmap::fromImage(KeyboardNotConnectedPicture()));
  keyboardPicture_->setFixedSize(150, 150);
  keyboardPicture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  keyboardPicture_->hide();

  auto* block = new CursorBlock("_", screenPanel_);
  screenPanel_->setCursorBlock(block);
  cursorBlock_ = block;
  cursorBlock_->setObjectName("cursorBlock_");
  cursorBlock_->installEventFilter(this);
  cursorColour_ = QColor(255, 0, 0);
  QPalette cp = cursorBlock_->palette();
  cp.setColor(QPalette::Window, cursorColour_);
  cp.setColor(QPalette::WindowText, cursorColour_);
  cursorBlock_->setPalette(cp);

  copyView_ = new CopyView(screenPanel_);
  copyView_->hide();
  connect(copyView_, &CopyView::closed, this, [this] {
    copyView_->hide();
    attachPopupMenu(true);
  });

  bellPanel_ = new QLabel(screenPanel_);
  bellPanel_->setObjectName("bellPanel_");
  QFont bold("Courier New");
  bold.setStyleHint(QFont::TypeWriter);
  bold.setBold(true);
  bold.setPointSize(16);
  bellPanel_->setFont(bold);
  bellPanel_->setAutoFillBackground(true);
  bellPanel_->setFrameShape(QFrame::Box);
  bellPanel_->hide();

  keyboardPicture_->raise();
  cursorBlock_->raise();

  receiveTimer_ = new QTimer(this);
  receiveTimer_->setTimerType(Qt::PreciseTimer);
  receiveTimer_->setInterval(15);
  connect(receiveTimer_, &QTimer::timeout, this, &MainWindow::onReceiveTick);
  transferTimer_ = new QTimer(this);
  transferTimer_->setTimerType(Qt::PreciseTimer);
  transferTimer_->setInterval(PasteEngine::kIdleIntervalMs);
  connect(transferTimer_, &QTimer::timeout, this, &MainWindow::onTransferTick);
  errorTimer_ = new QTimer(this);
  errorTimer_->setTimerType(Qt::PreciseTimer);
  errorTimer_->setInterval(kErrorTickMs);
  connect(errorTimer_, &QTimer::timeout, this, &MainWindow::onErrorTick);
  releaseHoldTimer_ = new QTimer(this);
  releaseHoldTimer_->setSingleShot(true);
  releaseHoldTimer_->setInterval(ReleaseHold::kHoldMs);
  connect(releaseHoldTimer_, &QTimer::timeout, this, [this] { releaseHold_.expire(); });
}

void MainWindow::buildPopupMenu() {
  popupMenu_ = new PopupMenu(*this, *this);
  connect(this, &QWidget::customContextMenuRequested, this, [this] { PopupMenuAtPointer(); });
  attachPopupMenu(true);
}

// A right click opens the popup menu while it is attached.
void MainWindow::attachPopupMenu(bool attached) {
  setContextMenuPolicy(attached ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

void MainWindow::updatePopupMenu() {
  const Terminal& t = *term_;
  MenuState s;
  s.online = t.link.ConnState.load() != LinkState::Offline;
  s.logging = t.st.Logging;
  s.logTimestamps = t.log.timestamps;
  s.pasting = t.st.PastePos != 0;
  s.colourChoice = ColourChoice(t.st, settings_.SwapBlackWhite);
  s.dimMode = int(t.st.DimMode);
  s.waiting = reconnector_->Waiting();
  s.reconnect = options_.reconnect;
  s.implicitCr = options_.implicitCr;
  s.implicitLf = options_.implicitLf;
  s.enterSends = options_.enterSends;
  s.transferring = transfers_ && transfers_->running();
  popupMenu_->applyState(s);
}

void MainWindow::chooseFontColour(int choice) {
  SelectFontColour(choice, term_->st, term_->pal, settings_.SwapBlackWhite);
  settings_.DefaultFg = term_->st.DefaultFg;
  settings_.Pal = term_->pal;
  screenFrame_->setPenColour(toQColor(FrameColour(term_->pal)));
}

void MainWindow::chooseDimMode(int mode) {
  SelectDimMode(mode, term_->st);
  settings_.DimMode = term_->st.DimMode;
}

void MainWindow::connectFromMenu() { runConnect(true); }
void MainWindow::disconnectFromMenu() {
  cancelTransfer("the line was disconnected");
  conn_->DisconnectCommand();
  userDisconnected();
}

void MainWindow::relayout() {
  Terminal& t = *term_;
  const QFont font = ResolveScreenFont(settings_.FontName, settings_.FontSize, 0);
  const QSize cell = MeasureCell(font);
  cursorBlock_->setFont(font);
  cursorBlock_->setFixedSize(cell);
  t.setFont(font, cell.width(), cell.height());

  QFont design;
  design.setPixelSize(11);
  const int designHash = QFontMetrics(design).height();
  const int labelHash = QFontMetrics(statusStrip_->field(CursorField)->font()).height();
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect work = scr ? scr->availableGeometry() : QRect(0, 0, 1280, 1024);
  const WindowGeometry g = ComputeWindowGeometry(cell.width(), cell.height(), designHash, labelHash, work);

  statusStrip_->setGeometry(g.statusFields);
  screenFrame_->setGeometry(g.frame);
  screenFrame_->setPenColour(toQColor(FrameColour(t.pal)));
  screenPanel_->setGeometry(QRect(g.screen, g.layer));
  copyView_->setGeometry(QRect(QPoint(0, 0), g.layer));
  keyboardPicture_->move(0, 0);
  cursorBlock_->move(0, 0);
  bellPanel_->move(0, 0);
  screenFrame_->lower();
  setFixedSize(g.window);
  move(g.position);
  t.ClearScreen();
}

void MainWindow::stampClocks() {
  const uint64_t now = TickMs();
  Terminal& t = *term_;
  t.link.LastRxTime = now;
  t.link.LastTxTime = now;
  t.vt.LastSeqTime = now;
  conn_->OpenTime = now;
  t.paste.PasteStartTime = now;
  t.paste.PasteLastTime = now;
  t.paste.PasteCrTime = now;
  // A worker waiting with nothing to do keeps its mark (it is not stuck).
  uint64_t loop = t.link.SerialLoopTime.load();
  if (loop != kParkedLoopTime) t.link.SerialLoopTime.compare_exchange_strong(loop, now);
  t.st.LastKeyTime = now;
  t.st.IdleStamp = now;
}

// The first activation, or the first showing without one: the timers start
// and the window fades in.
void MainWindow::startRunning() {
  if (!firstActivation_) return;
  firstActivation_ = false;
  refreshKeyboardState();
  bellPanel_->hide();
  copyView_->lower();
  stampClocks();
  receiveTimer_->start();
  transferTimer_->start();
  errorTimer_->start();
  reconnectTimer_->start();
}

void MainWindow::onActivated() {
  wakeReceiveTick();
  refreshKeyboardState();
  startRunning();
  appActive_ = true;
}

// A desktop that prevents focus stealing, or none at all, may never activate
// a new window: it would stay invisible and idle.
void MainWindow::showEvent(QShowEvent* ev) {
  QMainWindow::showEvent(ev);
  if (firstActivation_) QTimer::singleShot(kActivationWaitMs, this, [this] { startRunning(); });
}

void MainWindow::onDeactivated() {
  appActive_ = false;
  wakeReceiveTick();
}

void MainWindow::onIdle() { term_->st.IdleStamp = TickMs(); }

void MainWindow::fadeInStep() {
  if (!fadingIn_) return;
  if (fadeDelay_ < 0) {
    fadeDelay_ += ReceivePump::kTickMs;
    return;
  }
  const int opacity = std::min(qRound(windowOpacity() * 255) + 17, 255);
  setWindowOpacity(opacity / 255.0);
  if (opacity >= 255) {
    fadingIn_ = false;
    // Outside the tick: a failed open shows a dialog.
    if (startConnection_) QTimer::singleShot(0, this, &MainWindow::connectAtStart);
  }
}

// Shift and Caps Lock are asked of the window system only when they can
// have changed for this window: a key went down or up, or the window came
// to the front. Asking on every tick would cost two round trips to the
// display server 67 times a second, also while the terminal is idle.
void MainWindow::refreshKeyboardState() {
  shiftDown_ = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
  capsLockOn_ = CapsLockOn();
}

void MainWindow::cursorColourStep() {
  const bool shift = shiftDown_;
  const bool caps = capsHeld_ || capsLockOn_;
  const QColor want = (shift == caps) ? QColor(255, 0, 0) : QColor(0, 255, 0);
  if (want == cursorColour_) return;
  cursorColour_ = want;
  QPalette cp = cursorBlock_->palette();
  cp.setColor(QPalette::Window, want);
  cp.setColor(QPalette::WindowText, want);
  cursorBlock_->setPalette(cp);
}

void MainWindow::blinkStep(bool stale) {
  TermState& st = term_->st;
  st.BlinkPhase = int32_t((TickMs() / 250) % 4);
  if (st.BlinkPhase == st.LastBlinkPhase && !st.CursorMoved) return;
  // The xterm programs may ask for a cursor that does not blink.
  const bool steady = term_->xtermOn() && !term_->xterm.cursorBlinks();
  const bool show = (st.BlinkPhase < 2 || st.CursorMoved || steady) && st.CursorVisible && st.PastePos == 0;
  static_cast<CursorBlock*>(cursorBlock_)->setLit(show);
  if (show && cursorBlock_->isHidden()) cursorBlock_->show();  // hidden for a new screen font
  st.CursorMoved = false;
  st.LastBlinkPhase = st.BlinkPhase;
  const bool busy = stale || st.XmRecvFlag || st.XmSendFlag;
  const Qt::CursorShape shape = busy ? Qt::WaitCursor : Qt::ArrowCursor;
  if (screenPanel_->cursor().shape() != shape) screenPanel_->setCursor(shape);
  onlineIndicatorStep();
}

void MainWindow::placeCursor() {
  const TermState& st = term_->st;
  const int c = std::clamp(st.CursorCol, 1, kCols);
  const int r = std::clamp(st.CursorRow, 1, kRows);
  const int cw = term_->screen.CellWidth();
  const int ch = term_->screen.CellHeight();
  const QPoint want((c - 1) * cw, (r - 1) * ch);
  if (term_->xtermOn()) {
    // The shape the program chose: a block, a line under the cell or a bar
    // at its left.
    QRect shape(want, QSize(cw, ch));
    switch (term_->xterm.cursorShape()) {
      case XtermCursorShape::Underline: shape.setTop(shape.bottom() + 1 - std::max(2, ch / 8)); break;
      case XtermCursorShape::Bar: shape.setWidth(std::max(2, cw / 6)); break;
      default: break;
    }
    if (cursorBlock_->geometry() != shape) {
      cursorBlock_->setFixedSize(shape.size());
      cursorBlock_->move(shape.topLeft());
    }
    cursorShaped_ = true;
    return;
  }
  if (cursorShaped_) {
    // Back from the xterm emulation: the block is one cell again.
    cursorShaped_ = false;
    cursorBlock_->setFixedSize(cw, ch);
  }
  if (cursorBlock_->pos() != want) cursorBlock_->move(want);
}

void MainWindow::onReceiveTick() {
  Terminal& t = *term_;
  // A tick that ends a rest finds a thread that was idle until now: the
  // busy rule must not take the rest for a busy spell.
  if (receiveTimer_->isActive() && receiveTimer_->interval() > ReceivePump::kTickMs) t.st.IdleStamp = TickMs();
  if (!t.pump.BeginTick()) {
    // Skipped while the thread is busy: the next tick comes at the usual pace.
    scheduleReceiveTick(ReceivePump::kTickMs);
    return;
  }
  const uint64_t tickStart = TickMs();
  fadeInStep();
  const bool stale = t.pump.Stale();
  cursorColourStep();
  blinkStep(stale);
  statusStep();
  conn_->BreakTick(t.st.BreakTimer, ReceivePump::kTickMs);
  t.pump.WatchWindowStep();
  t.pump.ScrollAwayStep();
  t.pump.ByteLoop(tickStart);
  startAnnouncedTransfer();
  placeCursor();
  paintFrame();
  repaintChanged();
  scheduleReceiveTick(nextReceiveDue(TickMs()));
  paceSideTimers();
}

// Ticks that change nothing are not run: after each tick the next one is set
// for when something is due (a blink, a status age turning over, a modem
// line look), or at the tick pace while anything runs tick by tick. Bytes
// from the worker, keys, the mouse and the window's own commands bring the
// next tick forward (wakeReceiveTick).
int64_t MainWindow::nextReceiveDue(uint64_t now) {
  const Terminal& t = *term_;
  const TermState& st = t.st;
  constexpr int64_t kTick = ReceivePump::kTickMs;
  const bool held = st.HoldScreen || st.XmRecvFlag || st.XmSendFlag;
  if (fadingIn_ || st.BreakTimer > 0 || st.ScrollAway || st.XmWindowTimer > 0 || st.PastePos != 0 ||
      st.XmAnyFlag || st.CursorMoved || (!held && t.link.RxWaiting() > 0) || status_->view().BellPanelMs != 0 ||
      t.pump.Stale())
    return kTick;

  int64_t due = kRestMs;
  auto within = [&](int64_t ms) { due = std::min(due, ms); };
  const LinkState conn = t.link.ConnState.load();
  // The blink: the cursor shows in the first half of each second and hides
  // in the second; the online field alternates each quarter while the
  // screen is held. While connected the modem lines are looked at on these
  // wake-ups too (statusStep, at most once a quarter), twice a second at
  // least.
  if (st.HoldScreen) within(kBlinkQuarterMs - int64_t(now % kBlinkQuarterMs));
  else if ((st.CursorVisible && st.PastePos == 0) || conn == LinkState::Online)
    within(2 * kBlinkQuarterMs - int64_t(now % (2 * kBlinkQuarterMs)));
  // The times since the last receive and send, while shown: tenths of a
  // second for the first minute, then whole seconds, then nothing changes.
  if (conn != LinkState::Offline || st.LampTest) {
    for (const uint64_t stamp : {t.link.LastRxTime.load(), t.link.LastTxTime.load()}) {
      const int64_t age = std::max<int64_t>(int64_t(now - stamp), 0);
      if (age < 60000) within(100 - age % 100);
      else if (age < 3600000) within(1000 - age % 1000);
    }
  }
  // One millisecond late: the timer and the clock the texts are made from
  // need not turn over in the same instant, and a tick a hair early would
  // find nothing changed and need another.
  return due + 1;
}

void MainWindow::scheduleReceiveTick(int64_t ms) {
  // Not while the timers are stopped (before the first activation, while
  // the screen's layers are rebuilt, on closing).
  if (!receiveTimer_->isActive()) return;
  if (ms == ReceivePump::kTickMs && receiveTimer_->interval() == ReceivePump::kTickMs) return;
  receiveTimer_->start(int(ms));
}

void MainWindow::wakeReceiveTick() {
  if (!receiveTimer_ || !receiveTimer_->isActive()) return;
  if (receiveTimer_->remainingTime() > ReceivePump::kTickMs) receiveTimer_->start(ReceivePump::kTickMs);
}

// The transfer, error and reconnect timers run only while they can find
// something: a paste or transfer, a report waiting or a device gone, a device
// being waited for. Otherwise they rest.
void MainWindow::paceSideTimers() {
  if (closing_ || !errorTimer_->isActive()) return;
  const TermState& st = term_->st;
  const bool transfer = st.PastePos != 0 || st.XmAnyFlag;
  if (transfer && transferTimer_->interval() == kRestMs) transferTimer_->start(PasteEngine::kRunIntervalMs);
  else if (!transfer && transferTimer_->interval() != kRestMs) transferTimer_->start(kRestMs);
  // Whether the device is still there is looked at on the wake-ups the
  // window has anyway (while online the blink and the modem lines bring one
  // at least twice a second), at most once a quarter second; only a device
  // found gone brings the error timer's check forward. A device that goes
  // away mostly ends the connection at once through the worker (the port
  // hangs up), whose failure wakes the window like its bytes do.
  int errorMs = term_->link.PendingError.load() != 0 ? kErrorTickMs : kRestMs;
  const uint64_t now = TickMs();
  if (errorTimer_->interval() == 0) {
    errorMs = 0;  // a check already brought forward
  } else if (now - deviceLookTime_ >= kDeviceLookMs) {
    deviceLookTime_ = now;
    if (reporter_->DeviceGone()) errorMs = 0;
  }
  if (errorTimer_->interval() != errorMs) errorTimer_->start(errorMs);
  const int reconnectMs = reconnector_->Waiting() ? kReconnectTickMs : kRestMs;
  if (reconnectTimer_->isActive() && reconnectTimer_->interval() != reconnectMs) reconnectTimer_->start(reconnectMs);
}

void MainWindow::wireReceiveWakeup() {
  frameTimer_ = new QTimer(this);
  frameTimer_->setSingleShot(true);
  frameTimer_->setTimerType(Qt::PreciseTimer);
  connect(frameTimer_, &QTimer::timeout, this, &MainWindow::paintFrame);
  PostRxWakeups(term_->link, this, [this] { receiveWakeup(); });
}

void MainWindow::receiveWakeup() {
  // Nothing before the timers start, nor while they are stopped for new
  // layers: the ticks take the bytes when they run again.
  if (!receiveTimer_->isActive()) return;
  // Bytes after a rest: the thread was idle until they came.
  if (receiveTimer_->interval() > ReceivePump::kTickMs) term_->st.IdleStamp = TickMs();
  wakeReceiveTick();
  if (!term_->pump.RunReceived()) return;
  startAnnouncedTransfer();
  placeCursor();
  paintFrame();
}

void MainWindow::paintFrame() {
  const uint64_t now = TickMs();
  const int64_t due = framePacer_.Due(now);
  if (due == 0) {
    if (screenPanel_->refresh()) framePacer_.Painted(now);
  } else if (!frameTimer_->isActive()) {
    frameTimer_->start(int(due));
  }
}

void MainWindow::onTransferTick() {
  Terminal& t = *term_;
  if (t.st.XmAnyFlag) {
    // The board announced a transfer: it runs on its own from here, fed by
    // the receive pump and stepped by its timer.
    transfers_->startBoard();
    paceSideTimers();
    return;
  }
  const int current = transferTimer_->interval() == kRestMs ? PasteEngine::kIdleIntervalMs : transferTimer_->interval();
  const int interval = t.paste.Tick(current, t.vt.LastSeqTime, conn_->LinkBaud);
  if (interval != transferTimer_->interval()) transferTimer_->setInterval(interval);
  paceSideTimers();
}

void MainWindow::onErrorTick() {
  // A check brought forward runs once; then the timer keeps its pace.
  if (errorTimer_->interval() < kErrorTickMs) errorTimer_->setInterval(kErrorTickMs);
  // The timer keeps running while a report is open; the next report waits
  // for that one to close.
  if (reporting_) return;
  reporting_ = true;
  const LinkState connBefore = term_->link.ConnState.load();
  const bool waitingBefore = reconnector_->Waiting();
  const std::vector<std::string> reports = reporter_->Tick();
  for (const std::string& text : reports) {
    QMessageBox box(QMessageBox::Warning, kErrorTitle, messageText(text), QMessageBox::Ok, this);
    box.exec();
  }
  reporting_ = false;
  // A check that closed the port or started a wait for the device shows on
  // the status strip at once.
  if (!reports.empty() || term_->link.ConnState.load() != connBefore || reconnector_->Waiting() != waitingBefore)
    wakeReceiveTick();
  paceSideTimers();
}

void MainWindow::showModalMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), messageText(text), QMessageBox::Ok, this);
  box.exec();
}

// Key preview: the window sees every key first, also while a child has the
// focus, except while the copy view is up (it gets its keys) or a dialog of
// its own runs. Mouse events on the cursor label go to the panel's handler.
bool MainWindow::eventFilter(QObject* obj, QEvent* ev) {
  const QEvent::Type type = ev->type();
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
      // What the user does may change the screen or the status strip.
      wakeReceiveTick();
      break;
    default: break;
  }
  if (obj == cursorBlock_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                          type == QEvent::MouseMove)) {
    screenPanel_->forwardMouse(static_cast<QMouseEvent*>(ev), MouseSender::CursorBlock);
    return true;
  }
  if (type == QEvent::InputMethod) {
    // Dead keys: the composed character comes from the input method.
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w || w->window() != this || copyView_->isVisible()) return false;
    input_->composedText(static_cast<QInputMethodEvent*>(ev)->commitString());
    return true;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  wakeReceiveTick();
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w || w->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(ev);
  if (key->key() == Qt::Key_CapsLock) capsHeld_ = (type == QEvent::KeyPress);
  refreshKeyboardState();
  if (copyView_->isVisible()) return false;
  if (type == QEvent::KeyPress) {
    releaseHold_.press(key->key());
    input_->keyPressEvent(key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
  } else if (!key->isAutoRepeat() && releaseHold_.release(key->key(), key->modifiers(), key->timestamp())) {
    releaseHoldTimer_->start();
  }
  return true;
}

void MainWindow::deliverKeyRelease(int qtKey, Qt::KeyboardModifiers mods) {
  if (copyView_->isVisible()) return;  // the view has the keys now
  input_->keyReleaseEvent(qtKey, mods, false);
}

void MainWindow::closeEvent(QCloseEvent* ev) {
  if (!closing_) shutDown();
  ev->accept();
}

void MainWindow::shutDown() {
  closing_ = true;
  cancelTransfer("the window was closed");
  Terminal& t = *term_;
  t.st.Logging = false;
  t.link.ConnState = LinkState::Offline;
  CollectSettings(settings_, t.st, t.pal);
  settings_.LastPort = QString::fromStdString(conn_->LastPort);
  settings_.LastBaud = conn_->LastBaud;
  settings_.LastFormat = QString::fromStdString(conn_->LastFormat);
  saveSettings();
  saveOptions();
  t.log.StopLog();
  conn_->ClosePort();
  if (receiveTimer_) receiveTimer_->stop();
  if (transferTimer_) transferTimer_->stop();
  if (errorTimer_) errorTimer_->stop();
  if (reconnectTimer_) reconnectTimer_->stop();
  // Fade out from wherever the fade-in got to.
  int opacity = qRound(windowOpacity() * 255);
  while (opacity > 0 && isVisible()) {
    const uint64_t t0 = TickMs();
    opacity = std::max(opacity - 12, 0);
    setWindowOpacity(opacity / 255.0);
    while (ElapsedMs(t0) <= 15) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  SleepMs(100);
}

void MainWindow::saveSettings() {
  // The rewrite keeps nothing that followed a bad line: keep the old file once.
  if (keepBadConfig_) KeepBadConfig(configPath_);
  keepBadConfig_ = false;
  SaveConfig(configPath_, settings_, [this](const QString& text) { showModalMessage(text.toStdString()); });
}

// --- menu commands -------------------------------------------------------------

void MainWindow::onClearMenu(int item) {
  Terminal& t = *term_;
  switch (item) {
    case 0: ClearGraphicsLayer(); break;
    case 1: ClearTextLayer(t.screen); break;
    case 2: t.link.DiscardRx(); break;
    case 3: ResetTerminal(0); break;
    default: break;
  }
  screenPanel_->refresh();
}

void MainWindow::startLogDialog() {
  QFileDialog dlg(this, kLogSaveTitle, QString(), kLogSaveFilter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  const QString f = logFolder_.choose(dlg);
  if (f.isEmpty()) return;
  term_->log.StartLog(f.toStdString());
}

void MainWindow::setLogTimestamps(bool on) {
  term_->log.timestamps = on;
  options_.logTimestamps = on;
  saveOptions();
}

void MainWindow::saveScreenPictureDialog() {
  QFileDialog dlg(this, kPictureSaveTitle, pictureDir_.isEmpty() ? QDir::homePath() : pictureDir_,
                  kPictureSaveFilter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(kPictureDefaultSuffix);
  SetModalOpen(true);
  const bool chosen = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
  SetModalOpen(false);
  if (chosen) saveScreenPictureTo(dlg.selectedFiles().first());
}

bool MainWindow::saveScreenPictureTo(const QString& path) {
  pictureDir_ = QFileInfo(path).absolutePath();
  const QString error = ::SaveScreenPicture(composedScreen(), path);
  if (error.isEmpty()) return true;
  showModalMessage(ScreenPictureFailedText(path, error).toStdString());
  return false;
}

void MainWindow::showCopyView() {
  Terminal& t = *term_;
  if (t.xtermOn())
    copyView_->openText(QString::fromStdString(CopyViewText(t.xterm, &t.history)), cursorBlock_->font(),
                        t.screen.CellWidth(), t.screen.CellHeight());
  else
    copyView_->openView(t.screen, cursorBlock_->font());
  attachPopupMenu(false);
}

void MainWindow::runConnect(bool fromMenu) {
  conn_->ConnectCommand(fromMenu);
}

// What a tick changed in the status strip and the cursor block's blink is
// painted at the end of the tick. While nothing else asked for a repaint
// (the terminal at rest: a blink, a new age) it is painted at once, rather
// than by a posted request that would wake the event loop once more after
// every such change; otherwise it joins the repaint already posted.
void MainWindow::repaintChanged() {
  auto* block = static_cast<CursorBlock*>(cursorBlock_);
  const bool posted = screenPanel_->takeRepaintAsked() | block->takeMoved();
  statusStrip_->repaintChanged(posted);
  if (!block->takeChanged()) return;
  if (posted) block->update();
  else block->repaint();
}

// --- status line -------------------------------------------------------------

void MainWindow::onlineIndicatorStep() {
  if (status_->UpdateOnlineColour()) statusStrip_->applyField(status_->view(), OnlineField);
}

void MainWindow::statusStep() {
  Terminal& t = *term_;
  StatusInputs in;
  in.LinkPort = conn_->LinkPort;
  in.LinkBaud = conn_->LinkBaud;
  in.Waiting = reconnector_->Waiting();
  in.WaitingPort = reconnector_->Port();
  in.WaitingBaud = reconnector_->Baud();
  const uint64_t now = TickMs();
  if (t.link.ConnState.load() == LinkState::Online) {
    // The modem lines are asked of the device once a blink quarter, and
    // at once on a new connection or after the window changed them.
    const uint64_t quarter = now / kBlinkQuarterMs;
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
  in.AppActive = appActive_;
  in.ModalOpen = modalOpen_;
  in.TextLayerWidth = screenPanel_->width();
  in.KeyboardPictureWidth = keyboardPicture_->width();
  in.Xterm = t.xtermOn();
  if (in.Xterm) in.Title = t.xtermTitle;
  const StatusChanges ch = status_->Refresh(in, now);
  if (!ch.any()) return;
  const StatusView& v = status_->view();
  if (ch.Caption) setWindowTitle(QString::fromStdString(v.Caption));
  statusStrip_->apply(v, ch);
  if (ch.BellPanel && !v.BellPanelVisible) {
    bellPanel_->hide();
    bellPanel_->move(0, 0);
  }
  if (ch.KeyboardPicture) {
    keyboardPicture_->move(v.KeyboardPictureLeft, 0);
    keyboardPicture_->setVisible(v.KeyboardPictureVisible);
  }
}

// --- settings, font and palette ------------------------------------------------

void MainWindow::chooseScreenFont() {
  const auto chosen = RunScreenFontDialog(this, cursorBlock_->font());
  if (!chosen) return;
  ApplyScreenFont(*this, term_->link, settings_, *chosen);
  screenPanel_->refresh();
}

void MainWindow::openPaletteEditor() {
  if (RunPaletteEditor(term_->pal, settings_.SwapBlackWhite, modalOpen_)) {
    settings_.Pal = term_->pal;
    screenFrame_->setPenColour(toQColor(FrameColour(term_->pal)));
  }
}

bool MainWindow::runConnectDialog(std::string& port, int32_t& baud, std::string& format) {
  SetModalOpen(true);
  const bool ok = ExecuteConnectDialog(port, baud, format, &options_.emulation);
  SetModalOpen(false);
  return ok;
}

// --- command line, options and the automatic reconnect ------------------------

void MainWindow::setUpReconnect() {
  reconnector_ = std::make_unique<Reconnector>(term_->link, *conn_);
  reconnector_->SetEnabled(options_.reconnect);
  reporter_->deviceLost = [this] { return reconnector_->DeviceLost(); };
  reconnectTimer_ = new QTimer(this);
  reconnectTimer_->setInterval(kReconnectTickMs);
  connect(reconnectTimer_, &QTimer::timeout, this, &MainWindow::onReconnectTick);
}

void MainWindow::onReconnectTick() {
  // Not while a dialog of ours is up, nor again while a report of the
  // last check is still open.
  if (reconnectChecking_ || modalOpen_ || closing_) return;
  reconnectChecking_ = true;
  if (reconnector_->Check() == Reconnector::Outcome::Reconnected) {
    screenPanel_->refresh();
    wakeReceiveTick();
  }
  reconnectChecking_ = false;
  paceSideTimers();
}

void MainWindow::userDisconnected() { reconnector_->UserDisconnect(); }

void MainWindow::setAutoReconnect(bool on) {
  options_.reconnect = on;
  reconnectForRun_ = false;  // the user's choice is kept
  reconnector_->SetEnabled(on);
  saveOptions();
}

void MainWindow::applyLineEnds() {
  TermState& st = term_->st;
  st.ImplicitCr = options_.implicitCr;
  st.ImplicitLf = options_.implicitLf;
  st.EnterSends = options_.enterSends;
}

void MainWindow::setImplicitCr(bool on) {
  options_.implicitCr = on;
  implicitCrForRun_ = false;
  applyLineEnds();
  saveOptions();
}

void MainWindow::setImplicitLf(bool on) {
  options_.implicitLf = on;
  implicitLfForRun_ = false;
  applyLineEnds();
  saveOptions();
}

void MainWindow::setEnterSends(int choice) {
  options_.enterSends = choice;
  enterForRun_ = false;
  applyLineEnds();
  saveOptions();
}

void MainWindow::saveOptions() {
  Options keep = options_;
  if (reconnectForRun_) keep.reconnect = fileOptions_.reconnect;
  if (implicitCrForRun_) keep.implicitCr = fileOptions_.implicitCr;
  if (implicitLfForRun_) keep.implicitLf = fileOptions_.implicitLf;
  if (enterForRun_) keep.enterSends = fileOptions_.enterSends;
  if (keep == fileOptions_) return;
  const QString path = OptionsPath(configPath_);
  QString why;
  if (SaveOptions(path, keep, &why)) {
    fileOptions_ = keep;
    failedOptions_.reset();
    return;
  }
  // Said when it happens, once for the same settings (not again at exit).
  if (failedOptions_ && *failedOptions_ == keep) return;
  failedOptions_ = keep;
  showModalMessage(("\r      Failed to write to options file:      \r      " + path + "      \r      " + why +
                    "      \r")
                       .toStdString());
}

void MainWindow::applyCommandLine(const CommandLine& cl) {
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
  if (!cl.port.isEmpty()) startConnection_ = cl;
  else startConnection_.reset();
}

void MainWindow::connectAtStart() {
  if (!startConnection_ || closing_) return;
  const CommandLine cl = *startConnection_;
  startConnection_.reset();
  if (term_->link.ConnState.load() == LinkState::Online) return;
  // The connect dialog offers this speed when none is remembered.
  constexpr int32_t kFallbackBaud = 38400;
  const int32_t baud = cl.baud > 0 ? cl.baud : conn_->LastBaud > 0 ? conn_->LastBaud : kFallbackBaud;
  const std::string format = !cl.format.isEmpty() ? cl.format.toStdString() : conn_->LastFormat;
  conn_->ConnectTo(cl.port.toStdString(), baud, format);
}
