// SPDX-License-Identifier: MIT
#pragma once
// The popup menu of the screen: every entry, its radio groups and the rules
// that show, hide, enable and check entries for the terminal's state each
// time it opens. Entries act on the main window's menu commands.
#include <QMenu>
#include <QStringList>

class QActionGroup;

// What the menu's entries ask of the window.
class PopupMenuHost {
 public:
  virtual void updatePopupMenu() = 0;  // applies the rules, on opening
  virtual void connectFromMenu() = 0;
  virtual void disconnectFromMenu() = 0;
  virtual void startLogDialog() = 0;
  virtual void StopLog() = 0;
  virtual void setLogTimestamps(bool on) = 0;
  virtual void showCopyView() = 0;
  virtual void saveScreenPictureDialog() = 0;
  virtual void StartPasteFromClipboard() = 0;
  virtual void startPasteFromFile() = 0;
  virtual void sendFileWith(int protocol, const QStringList& paths) = 0;
  virtual void receiveFileWith(int protocol) = 0;
  virtual void CancelPaste() = 0;
  virtual void chooseScreenFont() = 0;
  virtual void chooseFontColour(int choice) = 0;
  virtual void chooseDimMode(int mode) = 0;
  virtual void openPaletteEditor() = 0;
  virtual void setImplicitCr(bool on) = 0;
  virtual void setImplicitLf(bool on) = 0;
  virtual void setEnterSends(int choice) = 0;
  virtual void onClearMenu(int item) = 0;
  virtual void setAutoReconnect(bool on) = 0;

 protected:
  ~PopupMenuHost() = default;
};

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
  // A menu of `window`, whose entries act through `host`.
  PopupMenu(QWidget& window, PopupMenuHost& host);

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
