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
#include <QWindow>

#include "engine/copy_text.h"
#include "engine/history.h"
#include "loop/qt_event_loop.h"
#include "render/screen_font.h"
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
#include "ui/plain_geometry.h"
#include "ui/key_event.h"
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

MainWindow::MainWindow(const QString& configPath, const QString& palettePath) {
  // No application display name is set, ever: X11 appends it to every
  // title, and a desktop here shows the window caption in its task bar.
  setWindowTitle("Skelbo64");
  session_ = std::make_unique<TerminalSession>(*this, std::make_unique<QtEventLoop>(), configPath.toStdString(),
                                               palettePath.toStdString(),
                                               QCoreApplication::applicationFilePath().toStdString());
  term_ = &session_->terminal();
  view_ = std::make_unique<TerminalView>(*term_);
  setUp();
}

MainWindow::~MainWindow() {
  if (!closing_) shutDown();
  qApp->removeEventFilter(this);
  // The workers first (the transfers' drain hook runs on the serial
  // worker), then the transfers that hold the receive pump's line, then the
  // terminal's view and the session, before the widgets that show them.
  session_->stopWorkers();
  transfers_.reset();
  view_.reset();
  session_.reset();
}

QWidget* MainWindow::screenPanel() const { return screenPanel_; }

QMenu* MainWindow::popupMenu() const { return popupMenu_; }

bool MainWindow::cursorShown() const {
  return cursorBlock_->isVisible() && static_cast<const CursorBlock*>(cursorBlock_)->lit();
}

QImage MainWindow::composedScreen() { return screenPanel_->composed().copy(); }

void MainWindow::setUp() {
  Terminal& t = *term_;
  setUpTransfers();
  input_ = std::make_unique<InputHandler>(t.st, t.link, t.screen, *this, t.emulationState(), t.xtermModes);

  buildWidgets();
  buildPopupMenu();
  relayout();
  // The status strip shows the real offline state from the first paint.
  session_->stampClocks();
  statusStep();

  // Start up invisible; the first activation fades the window in.
  setWindowOpacity(0.0);

  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) onActivated();
    else onDeactivated();
  });
  session_->startWorkers();
}

void MainWindow::buildWidgets() {
  central_ = new QWidget(this);
  central_->setAutoFillBackground(true);
  QPalette bg = central_->palette();
  bg.setColor(QPalette::Window, QColor(192, 192, 192));  // silver
  central_->setPalette(bg);
  setCentralWidget(central_);

  statusStrip_ = std::make_unique<StatusStrip>(central_);
  statusStrip_->applyAll(session_->status().view());

  screenFrame_ = new ScreenFrame(central_);
  screenPanel_ = new ScreenPanel(central_, *view_);
  screenPanel_->setObjectName("screenPanel_");
  screenPanel_->setInput(input_.get());
  screenPanel_->setStraightPaint(&straightPaint_);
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

  releaseHoldTimer_ = new QTimer(this);
  releaseHoldTimer_->setObjectName("releaseHoldTimer");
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
  s.colourChoice = ColourChoice(t.st, settings().SwapBlackWhite);
  s.dimMode = int(t.st.DimMode);
  const Options& o = session_->options();
  s.waiting = reconnector().Waiting();
  s.reconnect = o.reconnect;
  s.implicitCr = o.implicitCr;
  s.implicitLf = o.implicitLf;
  s.enterSends = o.enterSends;
  s.transferring = transfers_ && transfers_->running();
  popupMenu_->applyState(s);
}

void MainWindow::chooseFontColour(int choice) {
  Settings& settings = session_->settings();
  SelectFontColour(choice, term_->st, term_->pal, settings.SwapBlackWhite);
  settings.DefaultFg = term_->st.DefaultFg;
  settings.Pal = term_->pal;
  screenFrame_->setPenColour(toQColor(FrameColour(term_->pal)));
}

void MainWindow::chooseDimMode(int mode) {
  SelectDimMode(mode, term_->st);
  settings().DimMode = term_->st.DimMode;
}

void MainWindow::connectFromMenu() { session_->connectCommand(true); }
void MainWindow::disconnectFromMenu() {
  cancelTransfer("the line was disconnected");
  session_->disconnectCommand();
}

void MainWindow::relayout() {
  Terminal& t = *term_;
  const QFont font = ResolveScreenFont(QString::fromStdString(settings().FontName), settings().FontSize, 0);
  const QSize cell = MeasureCell(font);
  cursorBlock_->setFont(font);
  cursorBlock_->setFixedSize(cell);
  view_->setFont(font, cell.width(), cell.height());

  QFont design;
  design.setPixelSize(11);
  const int designHash = QFontMetrics(design).height();
  const int labelHash = QFontMetrics(statusStrip_->field(CursorField)->font()).height();
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect work = scr ? scr->availableGeometry() : QRect(0, 0, 1280, 1024);
  const WindowGeometry g =
      ComputeWindowGeometry(cell.width(), cell.height(), designHash, labelHash, FromQRect(work));

  QRect fields[std::size(g.statusFields)];
  for (size_t i = 0; i < std::size(fields); ++i) fields[i] = ToQRect(g.statusFields[i]);
  statusStrip_->setGeometry(fields);
  screenFrame_->setGeometry(ToQRect(g.frame));
  screenFrame_->setPenColour(toQColor(FrameColour(t.pal)));
  screenPanel_->setGeometry(QRect(ToQPoint(g.screen), ToQSize(g.layer)));
  copyView_->setGeometry(QRect(QPoint(0, 0), ToQSize(g.layer)));
  keyboardPicture_->move(0, 0);
  cursorBlock_->move(0, 0);
  bellPanel_->move(0, 0);
  screenFrame_->lower();
  setFixedSize(ToQSize(g.window));
  move(ToQPoint(g.position));
  t.ClearScreen();
}

// The first activation, or the first showing without one: the timers start
// and the window fades in.
void MainWindow::startRunning() {
  if (!firstActivation_) return;
  firstActivation_ = false;
  refreshKeyboardState();
  bellPanel_->hide();
  copyView_->lower();
  session_->start();
}

void MainWindow::onActivated() {
  session_->wakeReceiveTick();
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
  session_->wakeReceiveTick();
}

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
    if (session_->hasStartConnection()) QTimer::singleShot(0, this, &MainWindow::connectAtStart);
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
  st.BlinkPhase = int32_t((session_->now() / TerminalSession::kBlinkQuarterMs) % 4);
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

// The window's part of each receive tick, before the bytes.
void MainWindow::tickSteps(bool stale) {
  fadeInStep();
  cursorColourStep();
  blinkStep(stale);
  statusStep();
}

bool MainWindow::repaintScreen() { return screenPanel_->refresh(); }

bool MainWindow::shown() {
  const QWindow* handle = windowHandle();
  return handle && handle->isExposed() && !isMinimized();
}

// Minimised or unmapped, the window rests: the blink and the status ages
// wake nothing (TerminalSession::nextReceiveDue). Seen again, a tick brings
// them up to the present before the window is painted.
void MainWindow::seenOrNot() {
  const bool seen = shown();
  if (seen == seen_) return;
  seen_ = seen;
  if (seen && session_->started() && !session_->closing() && session_->receiveTimer()->isActive())
    session_->onReceiveTick();
}

void MainWindow::showErrorReport(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, kErrorTitle, messageText(text), QMessageBox::Ok, this);
  box.exec();
}

int MainWindow::askAbortRetryIgnore(const std::string& text) {
  const auto b = QMessageBox::warning(this, windowTitle(), messageText(text),
                                      QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
  return b == QMessageBox::Abort ? AnswerAbort : b == QMessageBox::Retry ? AnswerRetry : AnswerIgnore;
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
  if (type == QEvent::UpdateRequest && obj == this) screenPanel_->repaintHandled();
  if ((type == QEvent::Expose && obj == windowHandle()) || (type == QEvent::WindowStateChange && obj == this))
    seenOrNot();
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
      // What the user does may change the screen or the status strip.
      session_->wakeReceiveTick();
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
    input_->composedText(static_cast<QInputMethodEvent*>(ev)->commitString().toStdU16String());
    return true;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  session_->wakeReceiveTick();
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w || w->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(ev);
  if (key->key() == Qt::Key_CapsLock) capsHeld_ = (type == QEvent::KeyPress);
  refreshKeyboardState();
  if (copyView_->isVisible()) return false;
  const KeyStroke stroke = KeyStrokeFromEvent(*key);
  if (type == QEvent::KeyPress) {
    releaseHold_.press(stroke);
    input_->keyPressEvent(stroke);
  } else if (!key->isAutoRepeat() && releaseHold_.release(stroke, key->timestamp())) {
    releaseHoldTimer_->start();
  }
  return true;
}

void MainWindow::deliverKeyRelease(const KeyStroke& key) {
  if (copyView_->isVisible()) return;  // the view has the keys now
  input_->keyReleaseEvent(key);
}

void MainWindow::closeEvent(QCloseEvent* ev) {
  if (!closing_) shutDown();
  ev->accept();
}

void MainWindow::shutDown() {
  closing_ = true;
  cancelTransfer("the window was closed");
  session_->shutDown();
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

void MainWindow::setLogTimestamps(bool on) { session_->setLogTimestamps(on); }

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

// What a tick changed in the status strip and the cursor block's blink is
// painted at the end of the tick. While nothing else asked for a repaint
// (the terminal at rest: a blink, a new age) it is painted at once, rather
// than by a posted request that would wake the event loop once more after
// every such change; otherwise it joins the repaint already posted.
void MainWindow::repaintChanged() {
  auto* block = static_cast<CursorBlock*>(cursorBlock_);
  const bool posted = screenPanel_->repaintPending() | block->takeMoved();
  statusStrip_->repaintChanged(posted, &straightPaint_);
  if (!block->takeChanged()) return;
  if (posted) block->update();
  else screenPanel_->repaintCursor();
}

// --- status line -------------------------------------------------------------

void MainWindow::onlineIndicatorStep() {
  StatusLine& status = session_->status();
  if (status.UpdateOnlineColour()) statusStrip_->applyField(status.view(), OnlineField);
}

void MainWindow::statusStep() {
  const uint64_t now = session_->now();
  StatusInputs in = session_->statusInputs(now);
  in.AppActive = appActive_;
  in.TextLayerWidth = screenPanel_->width();
  in.KeyboardPictureWidth = keyboardPicture_->width();
  StatusLine& status = session_->status();
  const StatusChanges ch = status.Refresh(in, now);
  if (!ch.any()) return;
  const StatusView& v = status.view();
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
  ApplyScreenFont(*this, term_->link, settings(), *chosen);
  screenPanel_->refresh();
}

void MainWindow::openPaletteEditor() {
  // The editor marks a dialog of ours open while it is up.
  bool modalOpen = session_->modalOpen();
  SetModalOpen(true);
  const bool saved = RunPaletteEditor(term_->pal, settings().SwapBlackWhite, modalOpen);
  SetModalOpen(modalOpen);
  if (saved) {
    settings().Pal = term_->pal;
    screenFrame_->setPenColour(toQColor(FrameColour(term_->pal)));
  }
}

bool MainWindow::runConnectDialog(std::string& port, int32_t& baud, std::string& format) {
  return ExecuteConnectDialog(port, baud, format, &session_->options().emulation);
}

// --- command line and options: kept by the session ---------------------------

void MainWindow::setAutoReconnect(bool on) { session_->setAutoReconnect(on); }
void MainWindow::setImplicitCr(bool on) { session_->setImplicitCr(on); }
void MainWindow::setImplicitLf(bool on) { session_->setImplicitLf(on); }
void MainWindow::setEnterSends(int choice) { session_->setEnterSends(choice); }
void MainWindow::applyCommandLine(const CommandLine& cl) { session_->applyCommandLine(cl); }
void MainWindow::connectAtStart() { session_->connectAtStart(); }
