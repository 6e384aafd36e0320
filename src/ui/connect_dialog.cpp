// SPDX-License-Identifier: MIT
#include "ui/connect_dialog.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include "engine/int_text.h"
#include "serial/clock.h"
#include "serial/ports.h"

namespace {

constexpr int32_t kDefaultBaud = 38400;
constexpr const char* kDefaultFormat = "8-N-1";

// Trims blanks and control characters from both ends.
std::string TrimText(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// The key codes the key rules speak of.
int KeyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Down:
      return 40;
    default:
      return 0;  // every other key, whatever its Qt code ('&' is 38 there)
  }
}

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

}  // namespace

void PortComboBox::showPopup() {
  if (onDropDown) onDropDown();
  QComboBox::showPopup();
}

const std::vector<int32_t>& ConnectDialog::BaudRates() {
  static const std::vector<int32_t> rates = {300,    600,    1200,   2400,   4800,    9600,    14400,   19200,
                                             28800,  38400,  57600,  76800,  115200,  230400,  250000,  460800,
                                             500000, 921600, 1000000, 1500000, 2000000, 3000000};
  return rates;
}

ConnectDialog::ConnectDialog(std::string& dialogPort, int32_t& dialogBaud, std::string& dialogFormat, Hooks hooks,
               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      DialogPort(dialogPort),
      DialogBaud(dialogBaud),
      DialogFormat(dialogFormat),
      hooks_(std::move(hooks)) {
  if (!hooks_.listPorts) hooks_.listPorts = [](std::vector<std::string>& list) { EnumeratePorts(list); };
  if (!hooks_.portPresent) hooks_.portPresent = [](const std::string& port) { return PortPresent(port); };
  if (!hooks_.ctrlHeld) {
    hooks_.ctrlHeld = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; };
  }

  setObjectName("ConnectDialog");
  setWindowTitle("Connect . . .");
  setFixedSize(348, 152);

  portCaption = new QLabel("Serial port:", this);
  portCaption->setGeometry(21, 10, 163, 20);
  baudCaption = new QLabel("Baud rate:", this);
  baudCaption->setGeometry(224, 10, 89, 20);

  portBox = new PortComboBox(this);
  portBox->setGeometry(13, 34, 192, 28);
  portBox->setEditable(true);
  portBox->setInsertPolicy(QComboBox::NoInsert);
  portBox->addItem("(no ports found)");
  portBox->onDropDown = [this] { onPortListDropDown(); };

  baudBox = new QComboBox(this);
  baudBox->setGeometry(216, 34, 120, 28);
  baudBox->setEditable(true);
  baudBox->setInsertPolicy(QComboBox::NoInsert);
  for (int32_t rate : BaudRates()) baudBox->addItem(QString::number(rate));
  baudBox->setCurrentText(QString::number(kDefaultBaud));

  // Neither box has a context menu (nor a way to paste or drop text past the key rules).
  for (QComboBox* box : {static_cast<QComboBox*>(portBox), baudBox}) {
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    box->lineEdit()->setAcceptDrops(false);
    box->installEventFilter(this);
    box->lineEdit()->installEventFilter(this);
  }

  editCheck = new QCheckBox("edit", this);
  editCheck->setGeometry(13, 74, 64, 30);

  formatLabel = new QLabel(kDefaultFormat, this);
  formatLabel->setGeometry(88, 74, 64, 30);
  formatLabel->setAlignment(Qt::AlignCenter);
  formatLabel->setContextMenuPolicy(Qt::CustomContextMenu);

  // The emulation beside the data format; the buttons make a row of their own.
  emulationBox = new QComboBox(this);
  emulationBox->setObjectName("emulationBox");
  emulationBox->setGeometry(160, 74, 176, 30);
  emulationBox->addItem(EmulationName(Emulation::Board), int(Emulation::Board));
  emulationBox->addItem(EmulationName(Emulation::Xterm), int(Emulation::Xterm));
  emulationBox->setItemData(0, "The BASIC board's own terminal", Qt::ToolTipRole);
  emulationBox->setItemData(1, "Linux consoles and boot loaders (TERM=xterm-256color)", Qt::ToolTipRole);
  emulationBox->setToolTip("Terminal emulation");

  cancelButton = new QPushButton("Cancel", this);
  cancelButton->setGeometry(160, 114, 85, 30);
  okButton = new QPushButton("OK", this);
  okButton->setGeometry(251, 114, 85, 30);
  // Enter reaches OK only through the key rules, never as a default button.
  for (QPushButton* b : {cancelButton, okButton}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  // Tab moves between the two boxes only.
  for (QWidget* w : {static_cast<QWidget*>(editCheck), static_cast<QWidget*>(emulationBox),
                     static_cast<QWidget*>(cancelButton), static_cast<QWidget*>(okButton)}) {
    w->setFocusPolicy(Qt::ClickFocus);
  }
  setTabOrder(portBox, baudBox);

  formatMenu = new QMenu(this);
  auto addItems = [this](QMenu* menu, std::initializer_list<std::pair<const char*, const char*>> items) {
    for (auto [caption, change] : items) {
      QAction* a = menu->addAction(caption);
      a->setData(QString(change));
      connect(a, &QAction::triggered, this, [this, a] { onFormatMenu(a); });
    }
  };
  addItems(formatMenu->addMenu("Data Bits"), {{"5", "1:5"}, {"6", "1:6"}, {"7", "1:7"}, {"8", "1:8"}});
  addItems(formatMenu->addMenu("Parity"), {{"none", "3:N"}, {"odd", "3:O"}, {"even", "3:E"}});
  addItems(formatMenu->addMenu("Stop Bits"), {{"1", "5:1"}, {"2", "5:2"}});
  addItems(formatMenu, {{"Reset", "reset"}});
  connect(formatLabel, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { formatMenu->popup(formatLabel->mapToGlobal(pos)); });

  connect(cancelButton, &QPushButton::clicked, this, [this] { onCancel(); });
  connect(okButton, &QPushButton::clicked, this, [this] { onOk(); });

  presetFromCaller();
}

void ConnectDialog::bindEmulation(Emulation* emulation) {
  DialogEmulation = emulation;
  const Emulation e = emulation ? *emulation : Emulation::Board;
  emulationBox->setCurrentIndex(emulationBox->findData(int(e)));
}

void ConnectDialog::presetFromCaller() {
  // Boards take 7 or 8 data bits; 5 and 6 stay in the menu but are not offered.
  for (QAction* sub : formatMenu->actions()) {
    if (sub->text() != "Data Bits") continue;
    for (QAction* a : sub->menu()->actions()) {
      if (a->text() == "5" || a->text() == "6") a->setVisible(false);
    }
  }

  bool found = false;
  fillPortBox(DialogPort, found);
  // A remembered port that is gone takes its remembered format with it.
  if (!found) DialogFormat = kDefaultFormat;

  int baudAt = baudBox->findText(QString::number(DialogBaud), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (baudAt < 0) baudAt = baudBox->findText(QString::number(kDefaultBaud));
  baudBox->setCurrentIndex(baudAt);

  formatLabel->setText(QString::fromStdString(DialogFormat));
}

void ConnectDialog::fillPortBox(const std::string& wanted, bool& found) {
  std::vector<std::string> list;
  hooks_.listPorts(list);
  // A port the system does not list (a link of the user's own, a
  // pseudo-terminal, a by-id path typed by hand) is offered as long as it is
  // there: otherwise another port would be preselected in its place.
  if (!wanted.empty() && std::find(list.begin(), list.end(), wanted) == list.end() && hooks_.portPresent(wanted)) {
    if (list.size() == 1 && list[0] == kNoPortsEntry) list.clear();
    list.push_back(wanted);
  }
  portBox->clear();
  for (const auto& p : list) portBox->addItem(QString::fromStdString(p));
  if (!list.empty()) portBox->setCurrentIndex(0);
  found = false;
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == wanted) {  // the last equal entry counts
      portBox->setCurrentIndex(int(i));
      found = true;
      break;
    }
  }
}

void ConnectDialog::onPortListDropDown() {
  const std::string remembered = portBox->currentText().toStdString();
  bool found = false;
  fillPortBox(remembered, found);
}

bool ConnectDialog::onBoxKeyDown(QObject* sender, int key) {
  if (sender == portBox && editCheck->isChecked()) return false;  // free typing of a port name
  switch (key) {
    case 13:  // Enter: as OK
      onOk();
      return true;
    case 9:   // Tab
    case 38:  // Up
    case 40:  // Down
      return false;
    default:
      return true;  // no typing into the boxes
  }
}

bool ConnectDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    QObject* box = watched;
    if (watched == portBox->lineEdit()) box = portBox;
    if (watched == baudBox->lineEdit()) box = baudBox;
    if (box == portBox || box == baudBox) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (waiting_) return true;
      return onBoxKeyDown(box, KeyCode(key->key()));
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ConnectDialog::onFormatMenu(QAction* item) {
  const QString change = item->data().toString();
  if (change == "reset") {
    DialogFormat = kDefaultFormat;
  } else if (change.size() == 3) {
    const size_t pos = size_t(change[0].digitValue() - 1);
    if (DialogFormat.size() < 5) DialogFormat.resize(5, ' ');
    DialogFormat[pos] = change[2].toLatin1();
  }
  formatLabel->setText(QString::fromStdString(DialogFormat));
}

void ConnectDialog::onOk() {
  if (waiting_) return;
  const std::string portText = portBox->currentText().toStdString();
  if (portText == kNoPortsEntry) {
    done(QDialog::Rejected);
    return;
  }
  DialogPort = TrimText(portText);
  int32_t baud = 0;
  DialogBaud = ParseIntText(TrimText(baudBox->currentText().toStdString()), baud) ? baud : kDefaultBaud;
  if (DialogEmulation) *DialogEmulation = Emulation(emulationBox->currentData().toInt());

  if (hooks_.ctrlHeld()) {
    waitForDevice(DialogPort);
    if (cancelWait_) {
      done(QDialog::Rejected);
      return;
    }
  }
  done(QDialog::Accepted);
}

// Ctrl held on OK: a device being restarted first vanishes, then comes back;
// wait for both (at most WaitLimitMs) with the time left shown in formatLabel,
// dark red while the old device is still there, green while it is away.
void ConnectDialog::waitForDevice(const std::string& port) {
  waiting_ = true;
  cancelWait_ = false;
  cancelButton->setEnabled(false);
  okButton->setEnabled(false);
  const uint64_t deadline = TickMs() + uint64_t(std::max<int64_t>(WaitLimitMs, 0));
  auto countdown = [this, deadline] {
    const std::string text = std::to_string(int64_t(deadline) + 50000 - int64_t(TickMs()));
    formatLabel->setText(QString::fromStdString(text.substr(text.size() > 4 ? text.size() - 4 : 0) + "ms"));
    QCoreApplication::processEvents();
    SleepMs(5);  // the countdown needs no more; spare the CPU
  };

  SetTextColour(formatLabel, QColor(0x80, 0x00, 0x00));  // maroon
  while (!cancelWait_ && hooks_.portPresent(port) && TickMs() < deadline) countdown();
  SetTextColour(formatLabel, QColor(0x00, 0x80, 0x00));  // green
  while (!cancelWait_ && !hooks_.portPresent(port) && TickMs() < deadline) countdown();
  if (!cancelWait_) SleepMs(100);  // let the device settle before it is opened
  waiting_ = false;
}

void ConnectDialog::onCancel() { done(QDialog::Rejected); }

void ConnectDialog::reject() {
  if (waiting_) {
    cancelWait_ = true;
    return;
  }
  QDialog::reject();
}

void ConnectDialog::showEvent(QShowEvent* event) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
}

bool ExecuteConnectDialog(std::string& dialogPort, int32_t& dialogBaud, std::string& dialogFormat,
                          Emulation* dialogEmulation) {
  ConnectDialog dialog(dialogPort, dialogBaud, dialogFormat);
  dialog.bindEmulation(dialogEmulation);
  return dialog.exec() == QDialog::Accepted;
}
