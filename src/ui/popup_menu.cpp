// SPDX-License-Identifier: MIT
#include "ui/popup_menu.h"

#include <QActionGroup>

PopupMenu::PopupMenu(QWidget& window, PopupMenuHost& host) : QMenu(&window) {
  QWidget* ctx = &window;
  PopupMenuHost* win = &host;
  // Every action uses the window as context, so its lambda is dropped when the window goes away;
  // the host pointer is captured by value.
  connectAction_ = addAction("CONNECT", ctx, [win] { win->connectFromMenu(); });
  disconnectAction_ = addAction("DISCONNECT", ctx, [win] { win->disconnectFromMenu(); });
  logAction_ = addAction("LOG to file", ctx, [win] { win->startLogDialog(); });
  stopLogAction_ = addAction("STOP logging", ctx, [win] { win->StopLog(); });
  // Checkable entries pass their new checked state through triggered(bool).
  logTimestampsAction_ = addAction("log time stamps");
  logTimestampsAction_->setCheckable(true);
  connect(logTimestampsAction_, &QAction::triggered, ctx, [win](bool on) { win->setLogTimestamps(on); });
  addAction("select/copy text", ctx, [win] { win->showCopyView(); });
  addAction("save screen picture...", ctx, [win] { win->saveScreenPictureDialog(); });
  QMenu* paste = addMenu("paste");
  // The submenu's own action is kept so applyState can hide the whole paste submenu while a paste
  // runs.
  pasteMenuAction_ = paste->menuAction();
  pasteClipboardAction_ = paste->addAction("from clipboard", ctx, [win] { win->StartPasteFromClipboard(); });
  pasteFileAction_ = paste->addAction("from text file", ctx, [win] { win->startPasteFromFile(); });
  transferMenu_ = addMenu("file transfer");
  // Protocol numbers pair with the labels: 0 XMODEM, 1 XMODEM-1K, 2 YMODEM; sends pass an empty
  // path list, and there is no 1K receive entry.
  transferMenu_->addAction("send with XMODEM...", ctx, [win] { win->sendFileWith(0, {}); });
  transferMenu_->addAction("send with XMODEM-1K...", ctx, [win] { win->sendFileWith(1, {}); });
  transferMenu_->addAction("send with YMODEM...", ctx, [win] { win->sendFileWith(2, {}); });
  transferMenu_->addAction("receive with XMODEM...", ctx, [win] { win->receiveFileWith(0); });
  transferMenu_->addAction("receive with YMODEM...", ctx, [win] { win->receiveFileWith(2); });
  cancelPasteAction_ = addAction("CANCEL paste", ctx, [win] { win->CancelPaste(); });
  addSeparator();
  addAction("screen font", ctx, [win] { win->chooseScreenFont(); });

  QMenu* colour = addMenu("font colour");
  // The group is exclusive by default, so one colour is checked at a time. Data and the host's
  // choice are i + 1, 1..8: "swap B/W" at i = 7 is choice 8, matching MenuState::colourChoice,
  // where 0 stands for none.
  fontColourGroup_ = new QActionGroup(colour);
  static const char* const kColours[8] = {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"};
  for (int i = 0; i < 8; ++i) {
    QAction* a = colour->addAction(kColours[i]);
    a->setCheckable(true);
    a->setData(i + 1);
    fontColourGroup_->addAction(a);
    connect(a, &QAction::triggered, ctx, [win, i] { win->chooseFontColour(i + 1); });
  }
  QMenu* dim = addMenu("dimmable text");
  dimGroup_ = new QActionGroup(dim);
  // Modes 0..2 in list order, the same numbers applyState compares with dimMode.
  static const char* const kDim[3] = {"enabled", "bright #1", "bright #2"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = dim->addAction(kDim[i]);
    a->setCheckable(true);
    a->setData(i);
    dimGroup_->addAction(a);
    connect(a, &QAction::triggered, ctx, [win, i] { win->chooseDimMode(i); });
  }
  addAction("palette editor", ctx, [win] { win->openPaletteEditor(); });

  QMenu* lineEnds = addMenu("line ends");
  // The two implicit entries are independent check boxes; the three Enter entries below form one
  // exclusive group with choices 0..2.
  implicitCrAction_ = lineEnds->addAction("implicit CR (show LF as CR LF)");
  implicitCrAction_->setCheckable(true);
  connect(implicitCrAction_, &QAction::triggered, ctx, [win](bool on) { win->setImplicitCr(on); });
  implicitLfAction_ = lineEnds->addAction("implicit LF (show CR as CR LF)");
  implicitLfAction_->setCheckable(true);
  connect(implicitLfAction_, &QAction::triggered, ctx, [win](bool on) { win->setImplicitLf(on); });
  lineEnds->addSeparator();
  enterGroup_ = new QActionGroup(lineEnds);
  static const char* const kEnter[3] = {"Enter sends CR", "Enter sends LF", "Enter sends CR LF"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = lineEnds->addAction(kEnter[i]);
    a->setCheckable(true);
    a->setData(i);
    enterGroup_->addAction(a);
    connect(a, &QAction::triggered, ctx, [win, i] { win->setEnterSends(i); });
  }
  addSeparator();

  QMenu* clear = addMenu("clear/reset");
  static const char* const kClear[4] = {"graphics layer", "text layer", "ring buffer", "RESET terminal"};
  // Each item passes its index 0..3 to the host, RESET terminal being 3.
  for (int i = 0; i < 4; ++i) clear->addAction(kClear[i], ctx, [win, i] { win->onClearMenu(i); });

  // Diagnostics are shown but not offered.
  QMenu* diag = addMenu("diagnostics");
  auto* diagGroup = new QActionGroup(diag);
  static const char* const kDiag[3] = {"off", "Rx Data -> console", "VT and GFX codes"};
  QAction* diagItems[3];
  for (int i = 0; i < 3; ++i) {
    diagItems[i] = diag->addAction(kDiag[i]);
    diagItems[i]->setCheckable(true);
    diagGroup->addAction(diagItems[i]);
  }
  // Off is checked once here and applyState never touches it; the two others are kept only so
  // applyState can disable them.
  diagItems[0]->setChecked(true);
  rxDataDiagAction_ = diagItems[1];
  codesDiagAction_ = diagItems[2];

  reconnectAction_ = addAction("auto reconnect");
  reconnectAction_->setCheckable(true);
  connect(reconnectAction_, &QAction::triggered, ctx, [win](bool on) { win->setAutoReconnect(on); });

  // Closes the window the menu belongs to.
  addAction("exit", ctx, [ctx] { ctx->close(); });
  addSeparator();
  // A disabled last entry that only shows the title.
  addAction("Skelbo serial terminal")->setEnabled(false);

  // The host refreshes the entries before each showing.
  connect(this, &QMenu::aboutToShow, ctx, [win] { win->updatePopupMenu(); });
}

void PopupMenu::applyState(const MenuState& s) {
  // While waiting for the device to return, DISCONNECT ends the wait.
  connectAction_->setVisible(!s.online && !s.waiting);
  // Exactly one of CONNECT and DISCONNECT shows, in any state.
  disconnectAction_->setVisible(s.online || s.waiting);
  reconnectAction_->setChecked(s.reconnect);
  // The log and paste entries likewise swap with their stop and cancel counterparts.
  logAction_->setVisible(!s.logging);
  stopLogAction_->setVisible(s.logging);
  logTimestampsAction_->setChecked(s.logTimestamps);
  pasteMenuAction_->setVisible(!s.pasting);
  cancelPasteAction_->setVisible(s.pasting);
  // Pasting and both transfer directions need a connection and no running transfer; the transfer
  // submenu itself stays enabled, with its items greyed.
  pasteClipboardAction_->setEnabled(s.online && !s.transferring);
  pasteFileAction_->setEnabled(s.online && !s.transferring);
  for (QAction* a : transferMenu_->actions()) a->setEnabled(s.online && !s.transferring);
  // Disabled anew on every opening.
  rxDataDiagAction_->setEnabled(false);
  codesDiagAction_->setEnabled(false);
  // Each radio entry is checked when its stored data equals the state's number, e.g. colourChoice
  // 3 checks "Yellow".
  for (QAction* a : fontColourGroup_->actions()) a->setChecked(a->data().toInt() == s.colourChoice);
  for (QAction* a : dimGroup_->actions()) a->setChecked(a->data().toInt() == s.dimMode);
  implicitCrAction_->setChecked(s.implicitCr);
  implicitLfAction_->setChecked(s.implicitLf);
  for (QAction* a : enterGroup_->actions()) a->setChecked(a->data().toInt() == s.enterSends);
}
