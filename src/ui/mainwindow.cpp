#include "ui/mainwindow.h"

#include <QAbstractEventDispatcher>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStandardPaths>
#include <QWheelEvent>

#include "engine/screen_font.h"
#include "engine/status.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/serial_worker.h"
#include "transfer/xmodem.h"
#include "ui/caps_lock.h"
#include "ui/colours.h"
#include "ui/connect_dialog.h"
#include "ui/copy_view.h"
#include "ui/form_geometry.h"
#include "ui/keyboard_picture.h"
#include "ui/palette_editor.h"
#include "ui/palette_file.h"

namespace {

QColor toQColor(Rgb c) { return QColor(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

// Message texts use "\r" as line breaks; a message box wants "\n".
QString messageText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace('\r', '\n');
  return s;
}

Mods modsOf(Qt::KeyboardModifiers m) { return ModsFromQt(m); }

MouseButton buttonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::Other;
  }
}

}  // namespace

// Shape1: the 3-pixel frame around the screen in Palette[0].
class FrameShape : public QWidget {
 public:
  using QWidget::QWidget;
  void setPenColour(const QColor& c) {
    if (c != colour_) {
      colour_ = c;
      update();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192));
    QPen pen(colour_, 3);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
  }

 private:
  QColor colour_ = Qt::black;
};

// Panel1: shows the text layer with the graphics layer over it (black
// graphics pixels are transparent) and takes the mouse for reporting.
class ScreenPanel : public QWidget {
 public:
  ScreenPanel(QWidget* parent, Terminal& term) : QWidget(parent), term_(term) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
  }

  const QImage& composed() {
    const QImage& text = term_.screen.render();
    if (!term_.gfx.visible()) return text;
    ComposeLayers(text, term_.gfx.image(), composed_);
    return composed_;
  }

  // Repaint when the text layer has pending cells or the graphics changed.
  // True when a repaint was asked for.
  bool refresh() {
    const uint64_t gen = term_.gfx.generation();
    const bool vis = term_.gfx.visible();
    if (term_.screen.hasDirty() || gen != lastGen_ || vis != lastVisible_) {
      lastGen_ = gen;
      lastVisible_ = vis;
      update();
      return true;
    }
    return false;
  }

  void setInput(InputHandler* input) { input_ = input; }

  // Mouse events from the cursor label arrive here too, with their sender.
  void forwardMouse(QMouseEvent* ev, MouseSender sender) { mouse(ev, sender); }

 protected:
  void paintEvent(QPaintEvent* ev) override {
    QPainter p(this);
    p.drawImage(ev->rect(), composed(), ev->rect());
  }
  void mousePressEvent(QMouseEvent* ev) override { mouse(ev, MouseSender::Panel1); }
  void mouseReleaseEvent(QMouseEvent* ev) override { mouse(ev, MouseSender::Panel1); }
  void mouseMoveEvent(QMouseEvent* ev) override { mouse(ev, MouseSender::Panel1); }
  void wheelEvent(QWheelEvent* ev) override {
    if (input_ && input_->mouseWheel(modsOf(ev->modifiers()), ev->angleDelta().y())) ev->accept();
  }

 private:
  void mouse(QMouseEvent* ev, MouseSender sender) {
    if (!input_) return;
    const QPoint pos = ev->position().toPoint();
    const Mods mods = modsOf(ev->modifiers());
    switch (ev->type()) {
      case QEvent::MouseButtonPress:
        input_->mousePress(sender, buttonOf(ev->button()), mods, pos.x(), pos.y());
        break;
      case QEvent::MouseButtonRelease:
        input_->mouseRelease(sender, buttonOf(ev->button()), mods, pos.x(), pos.y());
        break;
      case QEvent::MouseMove: input_->mouseMove(sender, mods, pos.x(), pos.y()); break;
      default: break;
    }
  }

  Terminal& term_;
  InputHandler* input_ = nullptr;
  QImage composed_;
  uint64_t lastGen_ = ~uint64_t(0);
  bool lastVisible_ = false;
};

// ---------------------------------------------------------------------------

TForm1::TForm1(const QString& configPath, const QString& palettePath)
    : configPath_(configPath.isEmpty() ? ConfigPath() : configPath),
      palettePath_(palettePath.isEmpty() ? QCoreApplication::applicationFilePath() + ".pal" : palettePath),
      term_(std::make_unique<Terminal>()) {
  FormCreate();
}

TForm1::~TForm1() {
  if (!closing_) FormDestroy();
  // The workers go before the state they use.
  serialThread_.reset();
  bellThread_.reset();
  qApp->removeEventFilter(this);
}

QWidget* TForm1::panel1() const { return Panel1; }

QTimer* TForm1::timer(int n) const {
  switch (n) {
    case 1: return Timer1;
    case 3: return Timer3;
    case 4: return Timer4;
    default: return nullptr;
  }
}

QImage TForm1::composedScreen() { return Panel1->composed().copy(); }

void TForm1::FormCreate() {
  setWindowTitle("Skelbo64");
  QGuiApplication::setApplicationDisplayName("Skelbo64");
  Terminal& t = *term_;

  // Settings first: the screen font, colours and the remembered port.
  const bool loaded = LoadConfig(configPath_, settings_);
  ApplySettings(settings_, t.st, t.pal);
  if (!loaded) t.pal = DefaultPaletteFor(settings_.SwapBlackWhite);
  LoadPaletteAtStart();

  conn_ = std::make_unique<Connection>(t.link);
  conn_->term = &t.st;
  conn_->LastPort = settings_.LastPort.toStdString();
  conn_->LastBaud = settings_.LastBaud;
  conn_->LastFormat = settings_.LastFormat.toStdString();
  conn_->showMessage = [this](const std::string& text) { ShowModalMessage(text); };
  conn_->askAbortRetryIgnore = [this](const std::string& text) {
    SetModalOpen(true);
    const auto b = QMessageBox::warning(this, windowTitle(), messageText(text),
                                        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    SetModalOpen(false);
    return b == QMessageBox::Abort ? AnswerAbort : b == QMessageBox::Retry ? AnswerRetry : AnswerIgnore;
  };
  conn_->runConnectDialog = [this](std::string& port, int32_t& baud, std::string& format) {
    return RunConnectDialog(port, baud, format);
  };
  conn_->setModalOpen = [this](bool open) { SetModalOpen(open); };
  conn_->onOpened = [this](uint64_t) {
    settings_.LastPort = QString::fromStdString(conn_->LastPort);
    settings_.LastBaud = conn_->LastBaud;
    settings_.LastFormat = QString::fromStdString(conn_->LastFormat);
  };

  reporter_ = std::make_unique<ErrorReporter>(t.link, *conn_);
  reporter_->logFileName = [this] { return term_->log.FileName(); };

  xmodem_ = std::make_unique<Xmodem>(t.st, t.link);
  xmodem_->showMessage = [this](const std::string& text) { ShowModalMessage(text); };
  xmodem_->showStatus = [this](std::string_view text) { term_->screen.EmitText(text); };
  xmodem_->chooseSendFile = [this] {
    const QString f = QFileDialog::getOpenFileName(this, xm::kLoadTitle, QFileInfo(QCoreApplication::applicationFilePath()).path(),
                                                   xm::kLoadFilter);
    return f.toStdString();
  };
  xmodem_->chooseSaveFile = [this] {
    QFileDialog dlg(this, xm::kSaveTitle, QFileInfo(QCoreApplication::applicationFilePath()).path(), xm::kLoadFilter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(xm::kDefaultExt);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first().toStdString()
                                                                            : std::string();
  };

  // The receive and transfer waits keep the window alive.
  t.link.pumpEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  t.screen.showMessage = [this](const std::string& text) { ShowModalMessage(text); };

  status_ = std::make_unique<StatusLine>(t.st, t.link);
  input_ = std::make_unique<InputHandler>(t.st, t.link, t.screen, *this);

  BuildWidgets();
  BuildPopupMenu();
  Relayout();

  // Start up invisible; the first activation fades the window in.
  setWindowOpacity(0.0);

  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) ApplicationPropertiesActivate();
    else ApplicationPropertiesDeactivate();
  });
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] { ApplicationPropertiesIdle(); });

  bellThread_ = std::make_unique<BellWorker>(t.st.BellCount);
  WireReceiveWakeup();
  serialThread_ = std::make_unique<SerialWorker>(t.link, conn_->Port());
}

void TForm1::BuildWidgets() {
  central_ = new QWidget(this);
  central_->setAutoFillBackground(true);
  QPalette bg = central_->palette();
  bg.setColor(QPalette::Window, QColor(192, 192, 192));  // silver
  central_->setPalette(bg);
  setCentralWidget(central_);

  static const char* const kCaptions[8] = {"00 row=01 col=01 key=00", "00000", "00000", "NN%",
                                           "online", "logging", "[000000]", "dtr rts cts dsr"};
  static const char* const kHints[8] = {"", " time since last Rx ", " time since last Tx ", " Rx buffer usage ",
                                        "", "", " size of paste buffer ", ""};
  QFont labelFont("Courier New");
  labelFont.setStyleHint(QFont::TypeWriter);
  labelFont.setPixelSize(11);
  for (int i = 0; i < 8; ++i) {
    auto* l = new QLabel(kCaptions[i], central_);
    l->setObjectName(QString("Label%1").arg(i + 1));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(labelFont);
    l->setToolTip(kHints[i]);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    labels_[i] = l;
  }
  auto colourLabel = [](QLabel* l, const QColor& c) {
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, c);
    l->setPalette(p);
  };
  colourLabel(labels_[4], QColor(0, 255, 0));
  colourLabel(labels_[5], QColor(255, 255, 0));
  colourLabel(labels_[6], QColor(0, 255, 255));

  Shape1 = new FrameShape(central_);
  Panel1 = new ScreenPanel(central_, *term_);
  Panel1->setObjectName("Panel1");
  Panel1->setInput(input_.get());

  Image3 = new QLabel(Panel1);
  Image3->setObjectName("Image3");
  Image3->setPixmap(QPixmap::fromImage(KeyboardNotConnectedPicture()));
  Image3->setFixedSize(150, 150);
  Image3->setAttribute(Qt::WA_TransparentForMouseEvents);
  Image3->hide();

  VTcursor = new QLabel("_", Panel1);
  VTcursor->setObjectName("VTcursor");
  VTcursor->setAutoFillBackground(true);
  VTcursor->installEventFilter(this);
  cursorColour_ = QColor(255, 0, 0);
  QPalette cp = VTcursor->palette();
  cp.setColor(QPalette::Window, cursorColour_);
  cp.setColor(QPalette::WindowText, cursorColour_);
  VTcursor->setPalette(cp);

  Memo1 = new CopyView(Panel1);
  Memo1->hide();
  connect(Memo1, &CopyView::closed, this, [this] {
    Memo1->hide();
    setContextMenuPolicy(Qt::DefaultContextMenu);
  });

  Panel2 = new QLabel(Panel1);
  Panel2->setObjectName("Panel2");
  QFont bold("Courier New");
  bold.setStyleHint(QFont::TypeWriter);
  bold.setBold(true);
  bold.setPointSize(16);
  Panel2->setFont(bold);
  Panel2->setAutoFillBackground(true);
  Panel2->setFrameShape(QFrame::Box);
  Panel2->hide();

  Image3->raise();
  VTcursor->raise();

  Timer1 = new QTimer(this);
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(15);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer3 = new QTimer(this);
  Timer3->setTimerType(Qt::PreciseTimer);
  Timer3->setInterval(PasteEngine::kIdleIntervalMs);
  connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
  Timer4 = new QTimer(this);
  Timer4->setTimerType(Qt::PreciseTimer);
  Timer4->setInterval(300);
  connect(Timer4, &QTimer::timeout, this, &TForm1::Timer4Timer);
}

void TForm1::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  MenuItem1A = PopupMenu1->addAction("CONNECT", this, [this] { RunConnect(true); });
  MenuItem1B = PopupMenu1->addAction("DISCONNECT", this, [this] { conn_->MenuItem1BClick(); });
  MenuItem2A = PopupMenu1->addAction("LOG to file", this, [this] { StartLogDialog(); });
  MenuItem2B = PopupMenu1->addAction("STOP logging", this, [this] { StopLog(); });
  PopupMenu1->addAction("select/copy text", this, [this] { ShowCopyView(); });
  QMenu* paste = PopupMenu1->addMenu("paste");
  MenuItem4A = paste->menuAction();
  MenuItem4A1 = paste->addAction("from clipboard", this, [this] { StartPasteFromClipboard(); });
  MenuItem4A2 = paste->addAction("from text file", this, [this] { StartPasteFromFile(); });
  MenuItem4B = PopupMenu1->addAction("CANCEL paste", this, [this] { CancelPaste(); });
  PopupMenu1->addSeparator();
  PopupMenu1->addAction("screen font", this, [this] { ChooseScreenFont(); });

  QMenu* colour = PopupMenu1->addMenu("font colour");
  fontColourGroup_ = new QActionGroup(colour);
  static const char* const kColours[8] = {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"};
  for (int i = 0; i < 8; ++i) {
    QAction* a = colour->addAction(kColours[i]);
    a->setCheckable(true);
    a->setData(i + 1);
    fontColourGroup_->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] {
      SelectFontColour(i + 1, term_->st, term_->pal, settings_.SwapBlackWhite);
      settings_.DefaultFg = term_->st.DefaultFg;
      settings_.Pal = term_->pal;
      Shape1->setPenColour(toQColor(FrameColour(term_->pal)));
    });
  }
  QMenu* dim = PopupMenu1->addMenu("dimmable text");
  dimGroup_ = new QActionGroup(dim);
  static const char* const kDim[3] = {"enabled", "bright #1", "bright #2"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = dim->addAction(kDim[i]);
    a->setCheckable(true);
    a->setData(i);
    dimGroup_->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] {
      SelectDimMode(i, term_->st);
      settings_.DimMode = term_->st.DimMode;
    });
  }
  PopupMenu1->addAction("palette editor", this, [this] { OpenPaletteEditor(); });
  PopupMenu1->addSeparator();

  QMenu* clear = PopupMenu1->addMenu("clear/reset");
  static const char* const kClear[4] = {"graphics layer", "text layer", "ring buffer", "RESET terminal"};
  for (int i = 0; i < 4; ++i) clear->addAction(kClear[i], this, [this, i] { MenuItem9MultiClick(i); });

  QMenu* diag = PopupMenu1->addMenu("diagnostics");
  auto* diagGroup = new QActionGroup(diag);
  static const char* const kDiag[3] = {"off", "Rx Data -> console", "VT and GFX codes"};
  QAction* diagItems[3];
  for (int i = 0; i < 3; ++i) {
    diagItems[i] = diag->addAction(kDiag[i]);
    diagItems[i]->setCheckable(true);
    diagGroup->addAction(diagItems[i]);
  }
  diagItems[0]->setChecked(true);
  MenuItem10B = diagItems[1];
  MenuItem10C = diagItems[2];

  PopupMenu1->addAction("exit", this, [this] { close(); });
  PopupMenu1->addSeparator();
  PopupMenu1->addAction("Skelbo serial terminal")->setEnabled(false);

  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this] { PopupMenuAtPointer(); });
}

void TForm1::PopupMenu1Popup() {
  const Terminal& t = *term_;
  const bool online = t.link.ConnState.load() != 0;
  MenuItem1A->setVisible(!online);
  MenuItem1B->setVisible(online);
  MenuItem2A->setVisible(!t.st.Logging);
  MenuItem2B->setVisible(t.st.Logging);
  MenuItem4A->setVisible(t.st.PastePos == 0);
  MenuItem4B->setVisible(t.st.PastePos != 0);
  MenuItem4A1->setEnabled(online);
  MenuItem4A2->setEnabled(online);
  MenuItem10B->setEnabled(false);
  MenuItem10C->setEnabled(false);
  const int choice = ColourChoice(t.st, settings_.SwapBlackWhite);
  for (QAction* a : fontColourGroup_->actions()) a->setChecked(a->data().toInt() == choice);
  for (QAction* a : dimGroup_->actions()) a->setChecked(a->data().toInt() == t.st.DimMode);
}

void TForm1::Relayout() {
  Terminal& t = *term_;
  const QFont font = ResolveScreenFont(settings_.FontName, settings_.FontSize, 0);
  const QSize cell = MeasureCell(font);
  VTcursor->setFont(font);
  VTcursor->setFixedSize(cell);
  t.setFont(font, cell.width(), cell.height());

  QFont design;
  design.setPixelSize(11);
  const int designHash = QFontMetrics(design).height();
  const int labelHash = QFontMetrics(labels_[0]->font()).height();
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect work = scr ? scr->availableGeometry() : QRect(0, 0, 1280, 1024);
  const FormGeometry g = ComputeFormGeometry(cell.width(), cell.height(), designHash, labelHash, work);

  for (int i = 0; i < 8; ++i) labels_[i]->setGeometry(g.labels[i]);
  Shape1->setGeometry(g.shape);
  Shape1->setPenColour(toQColor(FrameColour(t.pal)));
  Panel1->setGeometry(QRect(g.panel, g.layer));
  Memo1->setGeometry(QRect(QPoint(0, 0), g.layer));
  Image3->move(0, 0);
  VTcursor->move(0, 0);
  Panel2->move(0, 0);
  Shape1->lower();
  setFixedSize(g.window);
  move(g.position);
  t.ClearScreen();
}

void TForm1::ApplicationPropertiesActivate() {
  if (FirstActivation) {
    FirstActivation = false;
    Panel2->hide();
    Memo1->lower();
    const uint64_t now = TickMs();
    Terminal& t = *term_;
    t.link.LastRxTime = now;
    t.link.LastTxTime = now;
    t.vt.LastSeqTime = now;
    conn_->OpenTime = now;
    t.paste.PasteStartTime = now;
    t.paste.PasteLastTime = now;
    t.paste.PasteCrTime = now;
    t.link.SerialLoopTime = now;
    t.st.LastKeyTime = now;
    t.st.IdleStamp = now;
    Timer1->start();
    Timer3->start();
    Timer4->start();
  }
  AppActive = true;
}

void TForm1::ApplicationPropertiesDeactivate() { AppActive = false; }

void TForm1::ApplicationPropertiesIdle() { term_->st.IdleStamp = TickMs(); }

void TForm1::FadeInStep() {
  if (!FadingIn) return;
  if (FadeDelay < 0) {
    FadeDelay += Timer1->interval();
    return;
  }
  const int opacity = std::min(qRound(windowOpacity() * 255) + 17, 255);
  setWindowOpacity(opacity / 255.0);
  if (opacity >= 255) FadingIn = false;
}

void TForm1::CursorColourStep() {
  const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
  const bool caps = capsHeld_ || CapsLockOn();
  const QColor want = (shift == caps) ? QColor(255, 0, 0) : QColor(0, 255, 0);
  if (want == cursorColour_) return;
  cursorColour_ = want;
  QPalette cp = VTcursor->palette();
  cp.setColor(QPalette::Window, want);
  cp.setColor(QPalette::WindowText, want);
  VTcursor->setPalette(cp);
}

void TForm1::BlinkStep(bool stale) {
  TermState& st = term_->st;
  st.BlinkPhase = int32_t((TickMs() / 250) % 4);
  if (st.BlinkPhase == st.LastBlinkPhase && !st.CursorMoved) return;
  const bool show = (st.BlinkPhase < 2 || st.CursorMoved) && st.CursorVisible && st.PastePos == 0;
  VTcursor->setVisible(show);
  st.CursorMoved = false;
  st.LastBlinkPhase = st.BlinkPhase;
  const bool busy = stale || st.XmRecvFlag || st.XmSendFlag;
  Panel1->setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
  OnlineIndicatorStep();
}

void TForm1::PlaceCursor() {
  const TermState& st = term_->st;
  const int c = std::clamp(st.CursorCol, 1, kCols);
  const int r = std::clamp(st.CursorRow, 1, kRows);
  const QPoint want((c - 1) * term_->screen.CellWidth(), (r - 1) * term_->screen.CellHeight());
  if (VTcursor->pos() != want) VTcursor->move(want);
}

void TForm1::Timer1Timer() {
  Terminal& t = *term_;
  if (!t.pump.BeginTick()) return;
  const uint64_t tickStart = TickMs();
  FadeInStep();
  const bool stale = t.pump.Stale();
  CursorColourStep();
  BlinkStep(stale);
  StatusStep();
  conn_->BreakTick(t.st.BreakTimer, Timer1->interval());
  t.pump.WatchWindowStep();
  t.pump.ScrollAwayStep();
  t.pump.ByteLoop(tickStart);
  PlaceCursor();
  PaintFrame();
}

void TForm1::WireReceiveWakeup() {
  frameTimer_ = new QTimer(this);
  frameTimer_->setSingleShot(true);
  frameTimer_->setTimerType(Qt::PreciseTimer);
  connect(frameTimer_, &QTimer::timeout, this, &TForm1::PaintFrame);
  PostRxWakeups(term_->link, this, [this] { ReceiveWakeup(); });
}

void TForm1::ReceiveWakeup() {
  // Nothing before the timers start, nor while they are stopped for new
  // layers: the ticks take the bytes when they run again.
  if (!Timer1->isActive() || !term_->pump.RunReceived()) return;
  PlaceCursor();
  PaintFrame();
}

void TForm1::PaintFrame() {
  const uint64_t now = TickMs();
  const int64_t due = framePacer_.Due(now);
  if (due == 0) {
    if (Panel1->refresh()) framePacer_.Painted(now);
  } else if (!frameTimer_->isActive()) {
    frameTimer_->start(int(due));
  }
}

void TForm1::Timer3Timer() {
  Terminal& t = *term_;
  if (t.st.XmAnyFlag) {
    // The whole transfer runs inside this one event.
    Timer3->stop();
    xmodem_->RunTransfer();
    Panel1->refresh();
    Timer3->start();
    return;
  }
  const int interval = t.paste.Timer3Step(Timer3->interval(), t.vt.LastSeqTime, conn_->LinkBaud);
  if (interval != Timer3->interval()) Timer3->setInterval(interval);
}

void TForm1::Timer4Timer() {
  // The timer keeps running while a report is open; the next report waits
  // for that one to close.
  if (reporting_) return;
  reporting_ = true;
  for (const std::string& text : reporter_->Timer4Timer()) {
    QMessageBox box(QMessageBox::Warning, kErrorTitle, messageText(text), QMessageBox::Ok, this);
    box.exec();
  }
  reporting_ = false;
}

void TForm1::ShowModalMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), messageText(text), QMessageBox::Ok, this);
  box.exec();
}

// Key preview: the window sees every key first, also while a child has the
// focus, except while the copy view is up (it gets its keys) or a dialog of
// its own runs. Mouse events on the cursor label go to the panel's handler.
bool TForm1::eventFilter(QObject* obj, QEvent* ev) {
  const QEvent::Type type = ev->type();
  if (obj == VTcursor && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                          type == QEvent::MouseMove)) {
    Panel1->forwardMouse(static_cast<QMouseEvent*>(ev), MouseSender::VTcursor);
    return true;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w || w->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(ev);
  if (key->key() == Qt::Key_CapsLock) capsHeld_ = (type == QEvent::KeyPress);
  if (Memo1->isVisible()) return false;
  if (type == QEvent::KeyPress) {
    input_->keyPressEvent(key->key(), key->modifiers(), key->text());
  } else {
    input_->keyReleaseEvent(key->key(), key->modifiers(), key->isAutoRepeat());
  }
  return true;
}

void TForm1::closeEvent(QCloseEvent* ev) {
  if (!closing_) FormDestroy();
  ev->accept();
}

void TForm1::FormDestroy() {
  closing_ = true;
  Terminal& t = *term_;
  t.st.Logging = false;
  t.link.ConnState = 0;
  CollectSettings(settings_, t.st, t.pal);
  settings_.LastPort = QString::fromStdString(conn_->LastPort);
  settings_.LastBaud = conn_->LastBaud;
  settings_.LastFormat = QString::fromStdString(conn_->LastFormat);
  SaveConfig(configPath_, settings_, [this](const QString& text) { ShowModalMessage(text.toStdString()); });
  t.log.StopLog();
  conn_->ClosePort();
  if (Timer1) Timer1->stop();
  if (Timer3) Timer3->stop();
  if (Timer4) Timer4->stop();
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

// --- InputHost ---------------------------------------------------------------

uint64_t TForm1::Now() { return TickMs(); }
bool TForm1::CopyViewVisible() { return Memo1->isVisible(); }
void TForm1::CloseCopyView() { Memo1->closeView(); }
void TForm1::SetXmCancel() { xmodem_->XmCancel = true; }
void TForm1::EscapeCommFunction(int func) { conn_->EscapeCommFunction(func); }
void TForm1::ClosePort() { conn_->ClosePort(); }
void TForm1::Connect() { RunConnect(false); }
uint64_t TForm1::OpenTime() { return conn_->OpenTime; }
void TForm1::SetModalOpen(bool open) { ModalOpen = open; }

std::optional<std::string> TForm1::InputBox(const std::string& caption, const std::string& prompt) {
  bool ok = false;
  const QString text = QInputDialog::getText(this, QString::fromStdString(caption), QString::fromStdString(prompt),
                                             QLineEdit::Normal, QString(), &ok);
  if (!ok) return std::nullopt;
  return text.toStdString();
}

void TForm1::ShowMessage(const std::string& text) { ShowModalMessage(text); }

void TForm1::ClearGraphicsLayer() {
  Terminal& t = *term_;
  t.gfx.GfxClearRect(0, 0, t.gfx.GfxLayerWidth(), t.gfx.GfxLayerHeight());
  t.gfx.setVisible(false);
  Panel1->refresh();
}

void TForm1::ResetTerminal(int level) {
  term_->ResetTerminal(level);
  Panel1->refresh();
}

void TForm1::StopLog() { term_->log.StopLog(); }
bool TForm1::HasLogFileName() { return term_->log.HasFileName(); }
void TForm1::ResumeLog() { term_->log.ResumeLog(); }

void TForm1::StartPasteFromClipboard() {
  if (term_->link.ConnState.load() == 0) return;
  term_->paste.StartPaste(QGuiApplication::clipboard()->text().toStdString());
}

void TForm1::StartPasteFromFile() {
  if (term_->link.ConnState.load() == 0) return;
  QFileDialog dlg(this, kPasteOpenTitle, QFileInfo(QCoreApplication::applicationFilePath()).path(), kPasteOpenFilter);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(kPasteOpenDefaultExt);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  std::string text;
  if (!ReadTextLines(dlg.selectedFiles().first().toStdString(), text)) return;
  term_->paste.StartPaste(text);
}

void TForm1::CancelPaste() { term_->paste.CancelPaste(); }
uint64_t TForm1::PasteStartTime() { return term_->paste.PasteStartTime; }
uint64_t TForm1::PasteLastTime() { return term_->paste.PasteLastTime; }

void TForm1::PopupMenuAtPointer() {
  if (Memo1->isVisible()) return;  // detached while the copy view is up
  PopupMenu1->popup(QCursor::pos());
}

bool TForm1::ToggleDoubleBuffering() {
  // Panel1 always composes into one image before it paints; the setting
  // only decides whether Qt paints it through its own back buffer.
  doubleBuffered_ = !doubleBuffered_;
  Panel1->setAttribute(Qt::WA_PaintOnScreen, !doubleBuffered_);
  return doubleBuffered_;
}

void TForm1::ShowBellVolume(const std::string& caption) {
  status_->ShowBellPanel(caption);
  Panel2->setText(QString::fromStdString(caption));
  Panel2->adjustSize();
  Panel2->move((Panel1->width() - Panel2->width()) / 2, (Panel1->height() - Panel2->height()) / 2);
  Panel2->show();
  Panel2->raise();
}

// --- menu commands -------------------------------------------------------------

void TForm1::MenuItem9MultiClick(int item) {
  Terminal& t = *term_;
  switch (item) {
    case 0: ClearGraphicsLayer(); break;
    case 1: t.screen.EraseRect(1, 1, kCols, kRows); break;
    case 2: t.link.DiscardRx(); break;
    case 3: ResetTerminal(0); break;
    default: break;
  }
  Panel1->refresh();
}

void TForm1::StartLogDialog() {
  QFileDialog dlg(this, kLogSaveTitle, QFileInfo(QCoreApplication::applicationFilePath()).path(), kLogSaveFilter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  term_->log.StartLog(dlg.selectedFiles().first().toStdString());
}

void TForm1::ShowCopyView() {
  Terminal& t = *term_;
  Memo1->openView(t.screen, VTcursor->font());
  setContextMenuPolicy(Qt::NoContextMenu);  // the popup menu is detached meanwhile
}

void TForm1::RunConnect(bool fromMenu) {
  conn_->MenuItem1AClick(fromMenu);
}

// --- program start -------------------------------------------------------------

namespace {
// Buttons show no images, in the dialogs as in the menus.
class PlainButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};
}  // namespace

int runSkelbo(QApplication& app) {
  QApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
  app.setStyle(new PlainButtonsStyle);
  QGuiApplication::setDesktopFileName("skelbo");
  QGuiApplication::setWindowIcon(QIcon::fromTheme("skelbo"));
  TForm1 form;
  form.show();
  return app.exec();
}

// --- status line -------------------------------------------------------------

void TForm1::ApplyLabel(int i) {
  const StatusLabel& l = status_->view().Label[size_t(i)];
  QLabel* w = labels_[i];
  w->setText(QString::fromStdString(l.text));
  if (l.colour == LabelColour::None) {
    w->setAutoFillBackground(false);
  } else {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, toQColor(LabelColourRgb(l.colour)));
    w->setPalette(p);
  }
}

void TForm1::OnlineIndicatorStep() {
  if (status_->UpdateOnlineColour()) ApplyLabel(4);
}

void TForm1::StatusStep() {
  Terminal& t = *term_;
  StatusInputs in;
  in.LinkPort = conn_->LinkPort;
  in.LinkBaud = conn_->LinkBaud;
  if (t.link.ConnState.load() == 2) {
    ModemLines m;
    in.ModemLinesOk = conn_->Port().GetModemLines(m) == 0;
    in.Dtr = m.dtr;
    in.Rts = m.rts;
    in.Cts = m.cts;
    in.Dsr = m.dsr;
  }
  in.PasteSize = t.paste.PasteSize;
  in.LastSeqTime = t.vt.LastSeqTime;
  in.AppActive = AppActive;
  in.ModalOpen = ModalOpen;
  in.Image1Width = Panel1->width();
  in.Image3Width = Image3->width();
  const StatusChanges ch = status_->Refresh(in, TickMs());
  if (!ch.any()) return;
  const StatusView& v = status_->view();
  if (ch.Caption) {
    setWindowTitle(QString::fromStdString(v.Caption));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(v.AppTitle));
  }
  for (int i = 0; i < 8; ++i) {
    if (ch.Text[size_t(i)] || ch.Colour[size_t(i)]) ApplyLabel(i);
    if (ch.Visible[size_t(i)]) labels_[i]->setVisible(v.Label[size_t(i)].visible);
  }
  if (ch.Panel2 && !v.Panel2Visible) {
    Panel2->hide();
    Panel2->move(0, 0);
  }
  if (ch.Image3) {
    Image3->move(v.Image3Left, 0);
    Image3->setVisible(v.Image3Visible);
  }
}

// --- settings, font and palette ------------------------------------------------

void TForm1::LoadPaletteAtStart() {
  if (!QFileInfo::exists(palettePath_)) return;
  LoadPaletteFile(palettePath_, term_->pal, settings_.SwapBlackWhite,
                  [this](const QString& text) { ShowModalMessage(text.toStdString()); });
}

void TForm1::ChooseScreenFont() {
  const auto chosen = RunScreenFontDialog(this, VTcursor->font());
  if (!chosen) return;
  ApplyScreenFont(*this, term_->link, settings_, *chosen);
  Panel1->refresh();
}

void TForm1::OpenPaletteEditor() {
  if (RunPaletteEditor(term_->pal, settings_.SwapBlackWhite, ModalOpen)) {
    settings_.Pal = term_->pal;
    Shape1->setPenColour(toQColor(FrameColour(term_->pal)));
  }
}

bool TForm1::RunConnectDialog(std::string& port, int32_t& baud, std::string& format) {
  SetModalOpen(true);
  const bool ok = ExecuteConnectDialog(port, baud, format);
  SetModalOpen(false);
  return ok;
}

// --- FontLayoutHost ------------------------------------------------------------

void TForm1::hideCursorLabel() {
  VTcursor->hide();
  VTcursor->move(0, 0);
}

QSize TForm1::setScreenFont(const QString& family, int pointSize) {
  const QFont font = ResolveScreenFont(family, pointSize, 0);
  const QSize cell = MeasureCell(font);
  VTcursor->setFont(font);
  VTcursor->setFixedSize(cell);
  return cell;
}

QSize TForm1::windowSize() const { return size(); }
QSize TForm1::textLayerSize() const { return Panel1->size(); }

QPoint TForm1::frameTopLeftInClient() const {
  return frameGeometry().topLeft() - geometry().topLeft();
}

QRect TForm1::workArea() const {
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  return scr ? scr->availableGeometry() : QRect(0, 0, 1280, 1024);
}

void TForm1::setTimersEnabled(bool on) {
  for (QTimer* t : {Timer1, Timer3, Timer4}) {
    if (on) t->start();
    else t->stop();
  }
}

void TForm1::removeSizeConstraints() {
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TForm1::resizeFrame(int width, int height) { Shape1->resize(width, height); }

void TForm1::resizeTextLayer(int cellWidth, int cellHeight) {
  term_->screen.setFont(VTcursor->font(), cellWidth, cellHeight);
  Panel1->resize(cellWidth * kCols, cellHeight * kRows);
  Memo1->resize(Panel1->size());
}

void TForm1::resizeGraphicsLayer(int cellWidth, int cellHeight) {
  term_->gfx.setSize(cellWidth * kCols, cellHeight * kRows);
}

void TForm1::placeKeyboardPicture(int screenWidth) { Image3->move(screenWidth - Image3->width(), Image3->y()); }

void TForm1::setFixedWindowSize(QSize size) { setFixedSize(size); }

void TForm1::resetTerminalClearOnly() { ResetTerminal(1); }
