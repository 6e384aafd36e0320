// SPDX-License-Identifier: MIT
#pragma once
// The connect dialog: the serial port from the system's list, the baud rate,
// the data format ("8-N-1": data bits, parity letter, stop bits) and the
// terminal emulation (board or xterm). It works on the caller's values: they
// preset it, and OK leaves the choice in them. Created for each showing and
// released afterwards.
#include <QComboBox>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/emulation.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

// The port box: reports that its list is about to open, so the list can be
// read again and ports plugged in meanwhile appear.
class PortComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  std::function<void()> onDropDown;
  void showPopup() override;
};

class ConnectDialog : public QDialog {
  Q_OBJECT
 public:
  // What the dialog asks of the system; tests put fakes here.
  struct Hooks {
    std::function<void(std::vector<std::string>&)> listPorts;  // default: EnumeratePorts
    std::function<bool(const std::string&)> portPresent;       // default: PortPresent
    std::function<bool()> ctrlHeld;                            // default: the keyboard's state now
  };

  ConnectDialog(std::string& dialogPort, int32_t& dialogBaud, std::string& dialogFormat, Hooks hooks = {},
         QWidget* parent = nullptr);
  // The emulation box shows `*emulation` and OK leaves the choice there;
  // without one the box starts at "board" and its choice is not kept.
  void bindEmulation(Emulation* emulation);

  // Handlers under their form names.
  void presetFromCaller();
  void onPortListDropDown();
  // True when the key was swallowed (or acted on) rather than passed to the box.
  bool onBoxKeyDown(QObject* sender, int key);
  void onFormatMenu(QAction* item);
  void onOk();
  void onCancel();

  // The longest the Ctrl+OK wait lasts, in ms (the countdown starts here).
  int64_t WaitLimitMs = 9999;

  QLabel* portCaption = nullptr;
  QLabel* baudCaption = nullptr;
  PortComboBox* portBox = nullptr;
  QComboBox* baudBox = nullptr;
  QCheckBox* editCheck = nullptr;
  QLabel* formatLabel = nullptr;
  QComboBox* emulationBox = nullptr;  // "board", "xterm"
  QPushButton* cancelButton = nullptr;
  QPushButton* okButton = nullptr;
  QMenu* formatMenu = nullptr;

  // The baud rates the baud box offers.
  static const std::vector<int32_t>& BaudRates();

  // Releases nothing while the Ctrl+OK wait runs: the close icon or Esc then
  // ends the wait and cancels.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fillPortBox(const std::string& wanted, bool& found);
  void waitForDevice(const std::string& port);

  std::string& DialogPort;
  int32_t& DialogBaud;
  std::string& DialogFormat;
  Emulation* DialogEmulation = nullptr;
  Hooks hooks_;
  bool waiting_ = false;
  bool cancelWait_ = false;
};

// Creates the dialog, shows it modally and releases it: true on OK, with the
// choice left in the values (the emulation too when one is given). Fits
// Connection::runConnectDialog.
bool ExecuteConnectDialog(std::string& dialogPort, int32_t& dialogBaud, std::string& dialogFormat,
                          Emulation* dialogEmulation = nullptr);
