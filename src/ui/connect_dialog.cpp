#include "ui/connect_dialog.h"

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

void TPortComboBox::showPopup() {
  if (onDropDown) onDropDown();
  QComboBox::showPopup();
}

const std::vector<int32_t>& TForm3::BaudRates() {
  static const std::vector<int32_t> rates = {300,    600,    1200,   2400,   4800,    9600,    14400,   19200,
                                             28800,  38400,  57600,  76800,  115200,  230400,  250000,  460800,
                                             500000, 921600, 1000000, 1500000, 2000000, 3000000};
  return rates;
}

TForm3::TForm3(std::string& dialogPort, int32_t& dialogBaud, std::string& dialogFormat, Hooks hooks,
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

  setObjectName("Form3");
  setWindowTitle("Connect . . .");
  setFixedSize(348, 116);

  Label1 = new QLabel("Serial port:", this);
  Label1->setGeometry(21, 10, 163, 20);
  Label2 = new QLabel("Baud rate:", this);
  Label2->setGeometry(224, 10, 89, 20);

  ComboBox1 = new TPortComboBox(this);
  ComboBox1->setGeometry(13, 34, 192, 28);
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->addItem("(no ports found)");
  ComboBox1->onDropDown = [this] { ComboBox1DropDown(); };

  ComboBox2 = new QComboBox(this);
  ComboBox2->setGeometry(216, 34, 120, 28);
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  for (int32_t rate : BaudRates()) ComboBox2->addItem(QString::number(rate));
  ComboBox2->setCurrentText(QString::number(kDefaultBaud));

  // Neither box has a context menu (nor a way to paste or drop text past the key rules).
  for (QComboBox* box : {static_cast<QComboBox*>(ComboBox1), ComboBox2}) {
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    box->lineEdit()->setAcceptDrops(false);
    box->installEventFilter(this);
    box->lineEdit()->installEventFilter(this);
  }

  CheckBox1 = new QCheckBox("edit", this);
  CheckBox1->setGeometry(13, 74, 64, 30);

  Label3 = new QLabel(kDefaultFormat, this);
  Label3->setGeometry(88, 74, 64, 30);
  Label3->setAlignment(Qt::AlignCenter);
  Label3->setContextMenuPolicy(Qt::CustomContextMenu);

  Button1 = new QPushButton("Cancel", this);
  Button1->setGeometry(160, 74, 85, 30);
  Button2 = new QPushButton("OK", this);
  Button2->setGeometry(251, 74, 85, 30);
  // Enter reaches OK only through the key rules, never as a default button.
  for (QPushButton* b : {Button1, Button2}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  // Tab moves between the two boxes only.
  for (QWidget* w : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(Button1),
                     static_cast<QWidget*>(Button2)}) {
    w->setFocusPolicy(Qt::ClickFocus);
  }
  setTabOrder(ComboBox1, ComboBox2);

  PopupMenu1 = new QMenu(this);
  auto addItems = [this](QMenu* menu, std::initializer_list<std::pair<const char*, const char*>> items) {
    for (auto [caption, change] : items) {
      QAction* a = menu->addAction(caption);
      a->setData(QString(change));
      connect(a, &QAction::triggered, this, [this, a] { MenuItemClick(a); });
    }
  };
  addItems(PopupMenu1->addMenu("Data Bits"), {{"5", "1:5"}, {"6", "1:6"}, {"7", "1:7"}, {"8", "1:8"}});
  addItems(PopupMenu1->addMenu("Parity"), {{"none", "3:N"}, {"odd", "3:O"}, {"even", "3:E"}});
  addItems(PopupMenu1->addMenu("Stop Bits"), {{"1", "5:1"}, {"2", "5:2"}});
  addItems(PopupMenu1, {{"Reset", "reset"}});
  connect(Label3, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(Label3->mapToGlobal(pos)); });

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  FormCreate();
}

void TForm3::FormCreate() {
  // Boards take 7 or 8 data bits; 5 and 6 stay in the menu but are not offered.
  for (QAction* sub : PopupMenu1->actions()) {
    if (sub->text() != "Data Bits") continue;
    for (QAction* a : sub->menu()->actions()) {
      if (a->text() == "5" || a->text() == "6") a->setVisible(false);
    }
  }

  bool found = false;
  FillPortBox(DialogPort, found);
  // A remembered port that is gone takes its remembered format with it.
  if (!found) DialogFormat = kDefaultFormat;

  int baudAt = ComboBox2->findText(QString::number(DialogBaud), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (baudAt < 0) baudAt = ComboBox2->findText(QString::number(kDefaultBaud));
  ComboBox2->setCurrentIndex(baudAt);

  Label3->setText(QString::fromStdString(DialogFormat));
}

void TForm3::FillPortBox(const std::string& wanted, bool& found) {
  std::vector<std::string> list;
  hooks_.listPorts(list);
  ComboBox1->clear();
  for (const auto& p : list) ComboBox1->addItem(QString::fromStdString(p));
  if (!list.empty()) ComboBox1->setCurrentIndex(0);
  found = false;
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == wanted) {  // the last equal entry counts
      ComboBox1->setCurrentIndex(int(i));
      found = true;
      break;
    }
  }
}

void TForm3::ComboBox1DropDown() {
  const std::string remembered = ComboBox1->currentText().toStdString();
  bool found = false;
  FillPortBox(remembered, found);
}

bool TForm3::ComboBoxAnyKeyDown(QObject* sender, int key) {
  if (sender == ComboBox1 && CheckBox1->isChecked()) return false;  // free typing of a port name
  switch (key) {
    case 13:  // Enter: as OK
      Button2Click();
      return true;
    case 9:   // Tab
    case 38:  // Up
    case 40:  // Down
      return false;
    default:
      return true;  // no typing into the boxes
  }
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    QObject* box = watched;
    if (watched == ComboBox1->lineEdit()) box = ComboBox1;
    if (watched == ComboBox2->lineEdit()) box = ComboBox2;
    if (box == ComboBox1 || box == ComboBox2) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (waiting_) return true;
      return ComboBoxAnyKeyDown(box, KeyCode(key->key()));
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm3::MenuItemClick(QAction* item) {
  const QString change = item->data().toString();
  if (change == "reset") {
    DialogFormat = kDefaultFormat;
  } else if (change.size() == 3) {
    const size_t pos = size_t(change[0].digitValue() - 1);
    if (DialogFormat.size() < 5) DialogFormat.resize(5, ' ');
    DialogFormat[pos] = change[2].toLatin1();
  }
  Label3->setText(QString::fromStdString(DialogFormat));
}

void TForm3::Button2Click() {
  if (waiting_) return;
  const std::string portText = ComboBox1->currentText().toStdString();
  if (portText == kNoPortsEntry) {
    done(QDialog::Rejected);
    return;
  }
  DialogPort = TrimText(portText);
  int32_t baud = 0;
  DialogBaud = ParseIntText(TrimText(ComboBox2->currentText().toStdString()), baud) ? baud : kDefaultBaud;

  if (hooks_.ctrlHeld()) {
    WaitForDevice(DialogPort);
    if (cancelWait_) {
      done(QDialog::Rejected);
      return;
    }
  }
  done(QDialog::Accepted);
}

// Ctrl held on OK: a device being restarted first vanishes, then comes back;
// wait for both (at most WaitLimitMs) with the time left shown in Label3,
// dark red while the old device is still there, green while it is away.
void TForm3::WaitForDevice(const std::string& port) {
  waiting_ = true;
  cancelWait_ = false;
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  const uint64_t deadline = TickMs() + uint64_t(std::max<int64_t>(WaitLimitMs, 0));
  auto countdown = [this, deadline] {
    const std::string text = std::to_string(int64_t(deadline) + 50000 - int64_t(TickMs()));
    Label3->setText(QString::fromStdString(text.substr(text.size() > 4 ? text.size() - 4 : 0) + "ms"));
    QCoreApplication::processEvents();
    SleepMs(5);  // the countdown needs no more; spare the CPU
  };

  SetTextColour(Label3, QColor(0x80, 0x00, 0x00));  // maroon
  while (!cancelWait_ && hooks_.portPresent(port) && TickMs() < deadline) countdown();
  SetTextColour(Label3, QColor(0x00, 0x80, 0x00));  // green
  while (!cancelWait_ && !hooks_.portPresent(port) && TickMs() < deadline) countdown();
  if (!cancelWait_) SleepMs(100);  // let the device settle before it is opened
  waiting_ = false;
}

void TForm3::Button1Click() { done(QDialog::Rejected); }

void TForm3::reject() {
  if (waiting_) {
    cancelWait_ = true;
    return;
  }
  QDialog::reject();
}

void TForm3::showEvent(QShowEvent* event) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
}

bool ExecuteConnectDialog(std::string& dialogPort, int32_t& dialogBaud, std::string& dialogFormat) {
  TForm3 dialog(dialogPort, dialogBaud, dialogFormat);
  return dialog.exec() == QDialog::Accepted;
}
