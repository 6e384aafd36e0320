// SPDX-License-Identifier: MIT
// The connect dialog, offscreen, driven with QTest: layout, the selection
// rules, the key rules, the data-format menu, "edit", the no-ports entry and
// the Ctrl+OK wait for the device.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "serial/clock.h"
#include "serial/ports.h"
#include "ui/connect_dialog.h"

namespace {

struct Values {
  std::string port;
  int32_t baud = 0;
  std::string format = "8-N-1";
};

// A dialog over a fixed port list; `ports` may be changed between calls.
struct Fixture {
  explicit Fixture(std::vector<std::string> list, Values preset = {}) : ports(std::move(list)), v(std::move(preset)) {
    ConnectDialog::Hooks hooks;
    hooks.listPorts = [this](std::vector<std::string>& out) { out = ports; };
    hooks.portPresent = [this](const std::string& p) { return present ? present(p) : true; };
    hooks.ctrlHeld = [this] { return ctrl; };
    form = std::make_unique<ConnectDialog>(v.port, v.baud, v.format, hooks);
  }
  QString portText() const { return form->portBox->currentText(); }
  QString baudText() const { return form->baudBox->currentText(); }

  std::vector<std::string> ports;
  Values v;
  bool ctrl = false;
  std::function<bool(const std::string&)> present;
  std::unique_ptr<ConnectDialog> form;
};

QAction* FindItem(QMenu* menu, const QString& path) {
  QMenu* at = menu;
  const QStringList parts = path.split('/');
  for (int i = 0; i < parts.size(); ++i) {
    QAction* found = nullptr;
    for (QAction* a : at->actions()) {
      if (a->text() == parts[i]) found = a;
    }
    if (!found) return nullptr;
    if (i + 1 == parts.size()) return found;
    at = found->menu();
    if (!at) return nullptr;
  }
  return nullptr;
}

TEST(ConnectDialog, LayoutAndCaptions) {
  Fixture f({"/dev/ttyUSB0"});
  ConnectDialog& d = *f.form;
  EXPECT_EQ(d.windowTitle(), "Connect . . .");
  EXPECT_EQ(d.size(), QSize(348, 152));
  struct Row {
    QWidget* w;
    QRect geometry;
    QString text;
  };
  const std::vector<Row> rows = {
      {d.portCaption, {21, 10, 163, 20}, "Serial port:"}, {d.baudCaption, {224, 10, 89, 20}, "Baud rate:"},
      {d.portBox, {13, 34, 192, 28}, ""},          {d.baudBox, {216, 34, 120, 28}, ""},
      {d.editCheck, {13, 74, 64, 30}, "edit"},       {d.formatLabel, {88, 74, 64, 30}, "8-N-1"},
      {d.emulationBox, {160, 74, 176, 30}, ""},
      {d.cancelButton, {160, 114, 85, 30}, "Cancel"},      {d.okButton, {251, 114, 85, 30}, "OK"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.w->geometry(), r.geometry) << r.text.toStdString();
    if (auto* l = qobject_cast<QLabel*>(r.w)) {
      EXPECT_EQ(l->text(), r.text);
    }
    if (auto* b = qobject_cast<QAbstractButton*>(r.w)) {
      EXPECT_EQ(b->text(), r.text);
    }
  }
  EXPECT_TRUE(d.formatLabel->alignment() & Qt::AlignHCenter);
  // Tab skips the check box and the buttons.
  for (QWidget* w : {static_cast<QWidget*>(d.editCheck), static_cast<QWidget*>(d.emulationBox),
                     static_cast<QWidget*>(d.cancelButton), static_cast<QWidget*>(d.okButton)}) {
    EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus);
  }
  // The boxes have no context menu; the format label has the format menu.
  EXPECT_EQ(d.portBox->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(d.baudBox->lineEdit()->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(d.formatLabel->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_GE(d.baudBox->findText("38400"), 0);
  EXPECT_GE(d.baudBox->findText("115200"), 0);
}

TEST(ConnectDialog, SelectionRules) {
  struct Case {
    const char* name;
    std::vector<std::string> ports;
    Values preset;
    int portIndex;
    std::string format;  // DialogFormat after presetFromCaller (and formatLabel's caption)
    QString baud;
    bool there = false;  // the remembered port exists, listed or not
    std::vector<std::string> offered = {};  // the port box's entries when not the list itself
  };
  const std::vector<Case> cases = {
      {"remembered port found", {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}, {"/dev/ttyUSB1", 115200, "7-E-2"},
       2, "7-E-2", "115200", true},
      {"remembered port gone", {"/dev/ttyACM0", "/dev/ttyUSB0"}, {"/dev/ttyUSB7", 9600, "7-E-2"}, 0, "8-N-1",
       "9600"},
      {"last equal entry counts", {"/dev/a", "/dev/b", "/dev/a", "/dev/c"}, {"/dev/a", 38400, "8-O-1"}, 2, "8-O-1",
       "38400", true},
      {"unknown baud", {"/dev/a"}, {"/dev/a", 12345, "8-N-1"}, 0, "8-N-1", "38400", true},
      {"nothing remembered", {"/dev/a", "/dev/b"}, {"", 0, "8-N-1"}, 0, "8-N-1", "38400"},
      {"no list at all", {}, {"/dev/a", 4800, "7-N-1"}, -1, "8-N-1", "4800"},
      // A port the system does not list but that is there (a pseudo-terminal,
      // a link typed by hand) is offered and chosen, never /dev/ttyS0 for it.
      {"remembered port there but not listed", {"/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/pts/7", 115200, "7-E-2"}, 2,
       "7-E-2", "115200", true, {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/pts/7"}},
      {"remembered port there, no ports listed", {kNoPortsEntry}, {"/dev/serial/by-id/usb-board-if00", 9600, "8-N-1"},
       0, "8-N-1", "9600", true, {"/dev/serial/by-id/usb-board-if00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.ports, c.preset);
    f.present = [&c](const std::string&) { return c.there; };
    f.form->presetFromCaller();
    EXPECT_EQ(f.form->portBox->currentIndex(), c.portIndex);
    EXPECT_EQ(f.v.format, c.format);
    EXPECT_EQ(f.form->formatLabel->text().toStdString(), c.format);
    EXPECT_EQ(f.baudText(), c.baud);
    const std::vector<std::string>& offered = c.offered.empty() ? c.ports : c.offered;
    ASSERT_EQ(f.form->portBox->count(), int(offered.size()));
    for (size_t i = 0; i < offered.size(); ++i) EXPECT_EQ(f.form->portBox->itemText(int(i)).toStdString(), offered[i]);
  }
}

TEST(ConnectDialog, KeyRules) {
  Fixture f({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}, {"/dev/ttyUSB0", 9600, "8-N-1"});
  ConnectDialog& d = *f.form;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

  // Without "edit", typing does nothing; Up and Down move through the list.
  QTest::keyClicks(d.portBox, "x&(%");
  EXPECT_EQ(f.portText(), "/dev/ttyUSB0");
  QTest::keyClick(d.portBox, Qt::Key_Backspace);
  QTest::keyClick(d.portBox, Qt::Key_Escape);
  EXPECT_EQ(f.portText(), "/dev/ttyUSB0");
  EXPECT_TRUE(d.isVisible());
  QTest::keyClick(d.portBox, Qt::Key_Down);
  EXPECT_EQ(f.portText(), "/dev/ttyUSB1");
  QTest::keyClick(d.portBox, Qt::Key_Up);
  QTest::keyClick(d.portBox, Qt::Key_Up);
  EXPECT_EQ(f.portText(), "/dev/ttyACM0");

  // Typing in the baud box is never possible, "edit" or not.
  d.editCheck->setChecked(true);
  QTest::keyClicks(d.baudBox, "57");
  QTest::keyClick(d.baudBox, Qt::Key_Backspace);
  EXPECT_EQ(f.baudText(), "9600");
  QTest::keyClick(d.baudBox, Qt::Key_Down);
  EXPECT_EQ(f.baudText(), "14400");
  d.editCheck->setChecked(false);

  // Enter acts as OK.
  QTest::keyClick(d.baudBox, Qt::Key_Return);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(f.v.port, "/dev/ttyACM0");
  EXPECT_EQ(f.v.baud, 14400);
}

TEST(ConnectDialog, EditAllowsTypingAPortName) {
  Fixture f({}, {"", 0, "8-N-1"});
  ConnectDialog& d = *f.form;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  EXPECT_EQ(f.portText(), "");
  d.editCheck->setChecked(true);
  d.portBox->setFocus();
  QTest::keyClicks(d.portBox, "  /dev/ttyXYZ9\t");
  EXPECT_EQ(f.portText(), "  /dev/ttyXYZ9");
  QTest::mouseClick(d.okButton, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(f.v.port, "/dev/ttyXYZ9");  // trimmed
  EXPECT_EQ(f.v.baud, 38400);
}

TEST(ConnectDialog, NoPortsEntryCancels) {
  Fixture f({kNoPortsEntry}, {"/dev/ttyUSB0", 9600, "7-E-1"});
  f.present = [](const std::string&) { return false; };  // the remembered port is gone too
  ConnectDialog& d = *f.form;
  d.presetFromCaller();
  d.show();
  EXPECT_EQ(f.portText(), "  - no ports found -  ");
  d.okButton->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(f.v.port, "/dev/ttyUSB0");  // nothing chosen
}

TEST(ConnectDialog, CancelLeavesThePortAndBaud) {
  Fixture f({"/dev/a", "/dev/b"}, {"/dev/b", 9600, "8-N-1"});
  f.form->show();
  QTest::keyClick(f.form->portBox, Qt::Key_Up);
  f.form->cancelButton->click();
  EXPECT_EQ(f.form->result(), QDialog::Rejected);
  EXPECT_EQ(f.v.port, "/dev/b");
  EXPECT_EQ(f.v.baud, 9600);
}

TEST(ConnectDialog, BaudTextConversion) {
  const std::vector<std::pair<QString, int32_t>> cases = {
      {"115200", 115200}, {" 9600 ", 9600}, {"$E100", 57600}, {"0x1C200", 115200}, {"abc", 38400}, {"", 38400},
      {"96 00", 38400},
  };
  for (const auto& [text, baud] : cases) {
    Fixture f({"/dev/a"});
    f.form->baudBox->setEditText(text);
    f.form->onOk();
    EXPECT_EQ(f.v.baud, baud) << text.toStdString();
    EXPECT_EQ(f.form->result(), QDialog::Accepted);
  }
}

TEST(ConnectDialog, DataFormatMenu) {
  Fixture f({"/dev/a"}, {"/dev/a", 9600, "8-N-1"});
  ConnectDialog& d = *f.form;
  // Only 7 and 8 data bits are offered; no item carries a check mark.
  for (const char* hidden : {"Data Bits/5", "Data Bits/6"}) {
    ASSERT_NE(FindItem(d.formatMenu, hidden), nullptr);
    EXPECT_FALSE(FindItem(d.formatMenu, hidden)->isVisible()) << hidden;
  }
  const std::vector<std::pair<QString, std::string>> steps = {
      {"Data Bits/7", "7-N-1"}, {"Parity/even", "7-E-1"}, {"Stop Bits/2", "7-E-2"}, {"Parity/odd", "7-O-2"},
      {"Data Bits/8", "8-O-2"}, {"Parity/none", "8-N-2"}, {"Stop Bits/1", "8-N-1"}, {"Data Bits/7", "7-N-1"},
      {"Reset", "8-N-1"},
  };
  for (const auto& [path, format] : steps) {
    QAction* item = FindItem(d.formatMenu, path);
    ASSERT_NE(item, nullptr) << path.toStdString();
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(item->isCheckable());
    item->trigger();
    EXPECT_EQ(f.v.format, format) << path.toStdString();
    EXPECT_EQ(d.formatLabel->text().toStdString(), format);
  }
  // The format chosen goes out with OK.
  FindItem(d.formatMenu, "Parity/even")->trigger();
  d.onOk();
  EXPECT_EQ(f.v.format, "8-E-1");
}

TEST(ConnectDialog, DropDownReadsThePortsAgain) {
  Fixture f({"/dev/ttyUSB0", "/dev/ttyUSB1"}, {"/dev/ttyUSB1", 9600, "8-N-1"});
  ConnectDialog& d = *f.form;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // A port plugged in while the dialog is open appears; the choice stays.
  f.ports = {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
  d.portBox->showPopup();
  d.portBox->hidePopup();
  EXPECT_EQ(d.portBox->count(), 3);
  EXPECT_EQ(f.portText(), "/dev/ttyUSB1");
  // The chosen port unplugged: entry 0 is chosen.
  f.ports = {"/dev/ttyACM0", "/dev/ttyUSB0"};
  f.present = [&f](const std::string& p) { return std::find(f.ports.begin(), f.ports.end(), p) != f.ports.end(); };
  d.onPortListDropDown();
  EXPECT_EQ(d.portBox->count(), 2);
  EXPECT_EQ(f.portText(), "/dev/ttyACM0");
}

// The Ctrl+OK wait, with the label sampled each time the dialog looks for the port.
struct WaitSample {
  uint64_t at;
  QString caption;
  QColor colour;
  bool buttonsEnabled;
};

class CtrlWait : public ::testing::Test {
 protected:
  void Run(std::function<bool(int64_t elapsed)> present, int64_t limitMs) {
    f = std::make_unique<Fixture>(std::vector<std::string>{"/dev/ttyUSB0"}, Values{"/dev/ttyUSB0", 9600, "8-N-1"});
    f->ctrl = true;
    f->form->WaitLimitMs = limitMs;
    f->form->show();
    start = TickMs();
    f->present = [this, present](const std::string& port) {
      EXPECT_EQ(port, "/dev/ttyUSB0");
      ConnectDialog& d = *f->form;
      samples.push_back({TickMs(), d.formatLabel->text(), d.formatLabel->palette().color(QPalette::WindowText),
                         d.cancelButton->isEnabled() || d.okButton->isEnabled()});
      return present(ElapsedMs(start));
    };
    f->form->onOk();
    took = ElapsedMs(start);
  }

  std::unique_ptr<Fixture> f;
  std::vector<WaitSample> samples;
  uint64_t start = 0;
  int64_t took = 0;
  const QColor maroon{0x80, 0, 0};
  const QColor green{0, 0x80, 0};
};

TEST_F(CtrlWait, DeviceThatNeverVanishesCountsDownToTheEnd) {
  Run([](int64_t) { return true; }, 400);
  EXPECT_EQ(f->form->result(), QDialog::Accepted);
  EXPECT_EQ(f->v.port, "/dev/ttyUSB0");
  EXPECT_GE(took, 400 + 100);
  EXPECT_LT(took, 400 + 100 + 3000);
  ASSERT_GT(samples.size(), 5u);
  const QRegularExpression fourDigits("^\\d{4}ms$");
  int previous = 10000;
  // The first look comes before the first caption; the last is the look of
  // the green phase, which ends at once as the time is up.
  EXPECT_EQ(samples.back().colour, green);
  for (size_t i = 1; i + 1 < samples.size(); ++i) {
    const auto& s = samples[i];
    EXPECT_TRUE(fourDigits.match(s.caption).hasMatch()) << s.caption.toStdString();
    const int left = s.caption.left(4).toInt();
    EXPECT_LE(left, 400);
    EXPECT_LE(left, previous);
    previous = left;
    EXPECT_EQ(s.colour, maroon);
    EXPECT_FALSE(s.buttonsEnabled);
  }
  // It counted down to the end: the last caption is near zero (a loaded
  // machine may take a while between two looks).
  EXPECT_LT(previous, 250);
}

TEST_F(CtrlWait, AbsentDeviceWaitsGreenUntilItAppears) {
  Run([](int64_t elapsed) { return elapsed >= 250; }, 5000);
  EXPECT_EQ(f->form->result(), QDialog::Accepted);
  EXPECT_GE(took, 250 + 100);
  EXPECT_LT(took, 3000);  // well before the 5000 ms limit
  // The dark-red phase ended at once: every caption shown is green.
  ASSERT_GT(samples.size(), 3u);
  for (size_t i = 2; i < samples.size(); ++i) EXPECT_EQ(samples[i].colour, green) << i;
  EXPECT_EQ(f->form->formatLabel->palette().color(QPalette::WindowText), green);
}

TEST_F(CtrlWait, RestartingDeviceGoesAwayAndComesBack) {
  Run([](int64_t elapsed) { return elapsed < 150 || elapsed >= 350; }, 5000);
  EXPECT_EQ(f->form->result(), QDialog::Accepted);
  EXPECT_GE(took, 350 + 100);
  EXPECT_LT(took, 3000);  // well before the 5000 ms limit
  bool sawMaroon = false, sawGreen = false;
  for (const auto& s : samples) {
    sawMaroon |= s.colour == maroon && s.caption.endsWith("ms");
    sawGreen |= s.colour == green;
  }
  EXPECT_TRUE(sawMaroon);
  EXPECT_TRUE(sawGreen);
}

TEST_F(CtrlWait, ClosingTheDialogDuringTheWaitCancels) {
  Run(
      [this](int64_t elapsed) {
        if (elapsed >= 100) f->form->close();
        return true;
      },
      5000);
  EXPECT_EQ(f->form->result(), QDialog::Rejected);
  EXPECT_LT(took, 3000);  // well before the 5000 ms limit
  EXPECT_FALSE(f->form->isVisible());
}

// The emulation box beside the data format: "board" and "xterm", preset
// from the caller's value; OK leaves the choice there, Cancel does not.
TEST(ConnectDialog, EmulationBox) {
  for (bool ok : {true, false}) {
    for (Emulation preset : {Emulation::Board, Emulation::Xterm}) {
      Fixture f({"/dev/ttyUSB0"});
      Emulation e = preset;
      f.form->bindEmulation(&e);
      QComboBox* box = f.form->emulationBox;
      ASSERT_EQ(box->count(), 2);
      EXPECT_EQ(box->itemText(0), "board");
      EXPECT_EQ(box->itemText(1), "xterm");
      EXPECT_EQ(box->currentText(), EmulationName(preset));
      box->setCurrentIndex(preset == Emulation::Board ? 1 : 0);  // the other one
      (ok ? f.form->okButton : f.form->cancelButton)->click();
      const Emulation other = preset == Emulation::Board ? Emulation::Xterm : Emulation::Board;
      EXPECT_EQ(e, ok ? other : preset) << ok;
    }
  }
  // Without a value to work on the box starts at "board".
  Fixture f({"/dev/ttyUSB0"});
  EXPECT_EQ(f.form->emulationBox->currentText(), "board");
  f.form->okButton->click();  // and OK has nowhere to put it: no crash

  // Through ExecuteConnectDialog, as the window runs it.
  Emulation e = Emulation::Board;
  std::string port, format = "8-N-1";
  int32_t baud = 0;
  QTimer::singleShot(50, [] {
    auto* d = qobject_cast<ConnectDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->editCheck->setChecked(true);
    d->portBox->setEditText("/dev/ttyTEST");
    d->emulationBox->setCurrentIndex(d->emulationBox->findText("xterm"));
    d->okButton->click();
  });
  EXPECT_TRUE(ExecuteConnectDialog(port, baud, format, &e));
  EXPECT_EQ(e, Emulation::Xterm);
  EXPECT_EQ(port, "/dev/ttyTEST");
}

TEST(ConnectDialog, ExecuteCreatesShowsAndReleases) {
  for (bool ok : {true, false}) {
    std::string port, format = "8-N-1";
    int32_t baud = 0;
    QTimer::singleShot(50, [ok] {
      auto* d = qobject_cast<ConnectDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->editCheck->setChecked(true);
      d->portBox->setEditText("/dev/ttyTEST");
      (ok ? d->okButton : d->cancelButton)->click();
    });
    EXPECT_EQ(ExecuteConnectDialog(port, baud, format), ok);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(port, ok ? "/dev/ttyTEST" : "");
    EXPECT_EQ(baud, ok ? 38400 : 0);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<ConnectDialog*>(w), nullptr);
  }
}

}  // namespace
