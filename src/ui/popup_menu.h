// SPDX-License-Identifier: MIT
#pragma once
// The popup menu of the screen: every entry, its radio groups and the rules
// that show, hide, enable and check entries for the terminal's state each
// time it opens. Entries act on the main window's menu commands.
#include <QMenu>

class MainWindow;
class QActionGroup;

// What the menu's rules look at when it opens.
struct MenuState {
  bool online = false;
  bool logging = false;
  bool logTimestamps = false;
  bool pasting = false;
  int colourChoice = 0;  // the checked "font colour" entry, 1..8 (0: none)
  int dimMode = 0;       // the checked "dimmable text" entry, 0..2
  bool waiting = false;  // the automatic reconnect waits for the device
  bool reconnect = false;  // "auto reconnect" is on
  bool implicitCr = false;  // "line ends" entries
  bool implicitLf = false;
  int enterSends = 0;
  bool transferring = false;  // a "file transfer" runs
};

class PopupMenu : public QMenu {
 public:
  explicit PopupMenu(MainWindow& window);

  void applyState(const MenuState& state);

 private:
  QAction* connectAction_ = nullptr;
  QAction* disconnectAction_ = nullptr;
  QAction* logAction_ = nullptr;
  QAction* stopLogAction_ = nullptr;
  QAction* logTimestampsAction_ = nullptr;
  QAction* pasteMenuAction_ = nullptr;
  QAction* pasteClipboardAction_ = nullptr;
  QAction* pasteFileAction_ = nullptr;
  QAction* cancelPasteAction_ = nullptr;
  QMenu* transferMenu_ = nullptr;
  QAction* rxDataDiagAction_ = nullptr;
  QAction* codesDiagAction_ = nullptr;
  QAction* reconnectAction_ = nullptr;
  QAction* implicitCrAction_ = nullptr;
  QAction* implicitLfAction_ = nullptr;
  QActionGroup* enterGroup_ = nullptr;
  QActionGroup* fontColourGroup_ = nullptr;
  QActionGroup* dimGroup_ = nullptr;
};
