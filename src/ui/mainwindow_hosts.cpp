// SPDX-License-Identifier: MIT
// The main window's two host interfaces: what the keyboard, hotkey and
// mouse handler asks of the window, and what the screen-font relayout does
// to it.
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>

#include <cerrno>

#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/reconnect.h"
#include "transfer/xmodem.h"
#include "ui/copy_view.h"
#include "render/screen_font.h"
#include "ui/mainwindow.h"
#include "ui/popup_menu.h"
#include "ui/screen_panel.h"
#include "settings/text_lines.h"

// --- InputHost ---------------------------------------------------------------

uint64_t MainWindow::Now() { return session_->now(); }
bool MainWindow::CopyViewVisible() { return copyView_->isVisible(); }
void MainWindow::CloseCopyView() { copyView_->closeView(); }
void MainWindow::EscapeCommFunction(int func) { session_->escapeCommFunction(func); }
// Cancels a running menu transfer before the port closes, so the cancel can still reach the other
// side. Then the session is told that the user ended the connection.
void MainWindow::ClosePort() {
  cancelTransfer("the line was disconnected");
  connection().ClosePort();
  session_->userDisconnected();
}

// While the automatic reconnect waits for the device, the connection toggle
// ends the wait: to the user the connection is still there.
void MainWindow::Connect() {
  if (reconnector().Waiting()) session_->userDisconnected();
  else session_->connectCommand(false);
}
uint64_t MainWindow::OpenTime() { return connection().OpenTime; }
void MainWindow::SetModalOpen(bool open) { session_->setModalOpen(open); }

// Returns nullopt only when the dialog is cancelled. Accepting an empty field gives an empty
// string, so callers can tell an empty answer from a cancel.
std::optional<std::string> MainWindow::InputBox(const std::string& caption, const std::string& prompt) {
  bool ok = false;
  const QString text = QInputDialog::getText(this, QString::fromStdString(caption), QString::fromStdString(prompt),
                                             QLineEdit::Normal, QString(), &ok);
  if (!ok) return std::nullopt;
  return text.toStdString();
}

void MainWindow::ShowMessage(const std::string& text) { showModalMessage(text); }

// The refresh makes the panel compose again, so the cleared graphics vanish at once instead of at
// the next change.
void MainWindow::ClearGraphicsLayer() {
  term_->gfx.Clear();
  screenPanel_->refresh();
}

// Any running transfer is cancelled first, with the reset given as the reason. The refresh then
// shows the reset screen.
void MainWindow::ResetTerminal(int level) {
  cancelTransfer("the terminal was reset");
  term_->ResetTerminal(level);
  screenPanel_->refresh();
}

void MainWindow::StopLog() { term_->log.StopLog(); }
bool MainWindow::HasLogFileName() { return term_->log.HasFileName(); }
void MainWindow::ResumeLog() { term_->log.ResumeLog(); }

void MainWindow::StartPasteFromClipboard() {
  // Returns silently while offline or while a menu transfer owns the line. The paste style is
  // taken from the current emulation and xterm modes, and the same style is given both to
  // PasteText and to the paste.
  if (term_->link.ConnState.load() == LinkState::Offline || transferRunning()) return;
  const PasteStyle style = PasteStyleFor(term_->emulation(), term_->xtermModes);
  term_->paste.StartPaste(PasteText(QGuiApplication::clipboard()->text().toStdU16String(), style), style);
}

void MainWindow::startPasteFromFile() {
  if (term_->link.ConnState.load() == LinkState::Offline || transferRunning()) return;
  QFileDialog dlg(this, kPasteOpenTitle, QString(), kPasteOpenFilter);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(kPasteOpenDefaultExt);
  const QString f = pasteFolder_.choose(dlg);
  if (f.isEmpty()) return;
  std::string text;
  const PasteStyle style = PasteStyleFor(term_->emulation(), term_->xtermModes);
  // errno is cleared first so that a read failure which sets no errno shows the message without a
  // reason line. For example, err 0 leaves out the ReasonText part.
  errno = 0;
  if (!ReadTextLines(f.toStdString(), text, style != PasteStyle::Board)) {
    const int err = errno;
    showModalMessage("\r      Could not read the text file:      \r      " + f.toStdString() + "      \r" +
                     (err != 0 ? "      " + ReasonText(err) + "      \r" : std::string()));
    return;
  }
  term_->paste.StartPaste(text, style);
}

void MainWindow::CancelPaste() { term_->paste.CancelPaste(); }
uint64_t MainWindow::PasteStartTime() { return term_->paste.PasteStartTime; }
uint64_t MainWindow::PasteLastTime() { return term_->paste.PasteLastTime; }

void MainWindow::PopupMenuAtPointer() {
  if (copyView_->isVisible()) return;  // detached while the copy view is up
  popupMenu_->popup(QCursor::pos());
}

bool MainWindow::ToggleDoubleBuffering() {
  // screenPanel_ always composes into one image before it paints; the setting
  // only decides whether Qt paints it through its own back buffer.
  doubleBuffered_ = !doubleBuffered_;
  // WA_PaintOnScreen is the opposite of the flag. Starting from true, the first toggle returns
  // false and sets the attribute true.
  screenPanel_->setAttribute(Qt::WA_PaintOnScreen, !doubleBuffered_);
  return doubleBuffered_;
}

// Centres the panel on the screen panel. adjustSize runs before the move so the new caption's
// width is used. For example, a 640-wide screen and a 200-wide panel give x = 220. raise keeps the
// panel above its sibling widgets.
void MainWindow::ShowBellVolume(const std::string& caption) {
  session_->status().ShowBellPanel(caption);
  bellPanel_->setText(QString::fromStdString(caption));
  bellPanel_->adjustSize();
  bellPanel_->move((screenPanel_->width() - bellPanel_->width()) / 2, (screenPanel_->height() - bellPanel_->height()) / 2);
  bellPanel_->show();
  bellPanel_->raise();
}

void MainWindow::SaveScreenPicture() { saveScreenPictureDialog(); }

// The clipboard gets the composed image, with the graphics layer over the text, just as the screen
// shows it.
void MainWindow::CopyScreenPicture() { QGuiApplication::clipboard()->setImage(composedScreen()); }

// --- FontLayoutHost ------------------------------------------------------------

void MainWindow::hideCursorLabel() {
  cursorBlock_->hide();
  cursorBlock_->move(0, 0);
}

// The cursor block takes the resolved font and is sized to exactly one cell. resizeTextLayer later
// reads this font back from the cursor block, so this call must come first.
QSize MainWindow::setScreenFont(const QString& family, int pointSize) {
  const QFont font = ResolveScreenFont(family, pointSize, 0);
  const QSize cell = MeasureCell(font);
  cursorBlock_->setFont(font);
  cursorBlock_->setFixedSize(cell);
  return cell;
}

QSize MainWindow::windowSize() const { return size(); }
QSize MainWindow::textLayerSize() const { return screenPanel_->size(); }

QPoint MainWindow::frameTopLeftInClient() const {
  // The offset of the frame's outer corner from the client area is usually negative. For example,
  // a frame at (100,70) around a client at (108,100) gives (-8,-30).
  return frameGeometry().topLeft() - geometry().topLeft();
}

QRect MainWindow::workArea() const {
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  // Falls back to the primary screen while the window has none, and to a fixed 1280x1024 area when
  // no screen is found.
  return scr ? scr->availableGeometry() : QRect(0, 0, 1280, 1024);
}

void MainWindow::setTimersEnabled(bool on) { session_->setTimersEnabled(on); }

void MainWindow::removeSizeConstraints() {
  // Clears the limits that setFixedSize left, so the next resize is not clamped to the old size.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MainWindow::resizeFrame(int width, int height) { screenFrame_->resize(width, height); }

void MainWindow::resizeTextLayer(int cellWidth, int cellHeight) {
  view_->screenView.setFont(cursorBlock_->font(), cellWidth, cellHeight);
  // The text layer is kCols by kRows cells. The copy view takes the same size so that it covers
  // the panel exactly.
  screenPanel_->resize(cellWidth * kCols, cellHeight * kRows);
  copyView_->resize(screenPanel_->size());
}

void MainWindow::resizeGraphicsLayer(int cellWidth, int cellHeight) {
  // The graphics layer gets the same pixel size as the text layer, so the two line up when
  // composed.
  term_->gfx.setSize(cellWidth * kCols, cellHeight * kRows);
}

// Right-aligns the picture and keeps its y. For example, a width of 640 and a 100-wide picture
// give x = 540.
void MainWindow::placeKeyboardPicture(int screenWidth) { keyboardPicture_->move(screenWidth - keyboardPicture_->width(), keyboardPicture_->y()); }

void MainWindow::setFixedWindowSize(QSize size) { setFixedSize(size); }

// Goes through ResetTerminal, so a running transfer is cancelled and the panel is refreshed here
// too.
void MainWindow::resetTerminalClearOnly() { ResetTerminal(1); }
