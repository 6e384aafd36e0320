// SPDX-License-Identifier: MIT
// The popup menu's "file transfer" entries and a file dropped onto the
// screen: the dialogs, then a transfer run by TransferControl. The board's
// own XMODEM flow (F11/F12) runs there too: its texts go to the screen.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

#include "terminal/terminal.h"
#include "serial/clock.h"
#include "transfer/xmodem.h"
#include "ui/mainwindow.h"
#include "ui/screen_panel.h"
#include "ui/transfer_window.h"

namespace {

const char* const kSendTitles[3] = {"Send with XMODEM", "Send with XMODEM-1K", "Send with YMODEM"};


}  // namespace

// The board announced a transfer (XmAnyFlag): it starts at once.
void MainWindow::startBoardTransfer() {
  if (closing_) return;
  transfers_->startBoard();
}

// The load (false) or save (true) dialog of the board's flow, not modal to
// the application: its answer reaches the transfer when the user has chosen.
void MainWindow::askBoardFile(bool save) {
  auto* dlg = new QFileDialog(this, save ? xm::kSaveTitle : xm::kLoadTitle, QString(), xm::kLoadFilter);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  if (save) {
    dlg->setAcceptMode(QFileDialog::AcceptSave);  // asks before overwriting
    dlg->setDefaultSuffix(xm::kDefaultExt);
  } else {
    dlg->setFileMode(QFileDialog::ExistingFile);
  }
  DialogFolder& folder = save ? xmSaveFolder_ : xmLoadFolder_;
  dlg->setDirectory(folder.start());
  connect(dlg, &QDialog::finished, this, [this, dlg, save, &folder](int result) {
    QString file;
    if (result == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) {
      file = dlg->selectedFiles().first();
      folder.remember(file);
    }
    SetModalOpen(false);
    const std::string path = QFile::encodeName(file).toStdString();
    Xmodem& xmodem = session_->xmodem();
    if (save)
      xmodem.SaveFileChosen(path, session_->now());
    else
      xmodem.SendFileChosen(path, session_->now());
    transfers_->step();
  });
  boardDialog_ = dlg;
  SetModalOpen(true);
  dlg->open();
}

void MainWindow::setUpTransfers() {
  Terminal& t = *term_;
  transfers_ = std::make_unique<TransferControl>(this, t.link, t.pump, session_->xmodem());
  transfers_->boardEnded = [this] {
    screenPanel_->refresh();
    session_->paceSideTimers();
  };
  transfers_->report = [this](const std::string& text) {
    Terminal& term = *term_;
    if (!term.st.Logging) return;
    // The result on a line of its own in the log.
    for (char c : "\r\n[file transfer] " + text + "\r\n") term.log.LogChar(uint8_t(c));
  };
  setAcceptDrops(true);
}

bool MainWindow::transferMayStart() {
  Terminal& t = *term_;
  if (transfers_->running()) {
    showModalMessage("A file transfer is already running.");
    return false;
  }
  if (t.link.ConnState.load() != LinkState::Online) {
    showModalMessage("Not connected: connect to the port first.");
    return false;
  }
  if (t.st.XmAnyFlag || t.st.PastePos != 0) {
    showModalMessage("Wait until the paste or transfer that is running has ended.");
    return false;
  }
  return true;
}

void MainWindow::sendFileWith(int protocol, const QStringList& given) {
  if (protocol < 0 || protocol > 2 || !transferMayStart()) return;
  const auto p = xfer::Protocol(protocol);
  QStringList files = given;
  if (files.isEmpty()) {
    QFileDialog dlg(this, kSendTitles[protocol]);
    dlg.setFileMode(p == xfer::Protocol::Ymodem ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dlg.setDirectory(transferSendFolder_.start());
    if (dlg.exec() != QDialog::Accepted) return;
    files = dlg.selectedFiles();
    if (files.isEmpty()) return;
    transferSendFolder_.remember(files.first());
  }
  if (!transferMayStart()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(QFile::encodeName(f).toStdString());
  transfers_->startSend(p, paths);
}

void MainWindow::receiveFileWith(int protocol) {
  if (protocol < 0 || protocol > 2 || !transferMayStart()) return;
  const auto p = xfer::Protocol(protocol);
  QFileDialog dlg(this, p == xfer::Protocol::Ymodem ? "Receive with YMODEM" : "Receive with XMODEM");
  dlg.setDirectory(transferReceiveFolder_.start());
  if (p == xfer::Protocol::Ymodem) {
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptSave);  // asks before replacing a file
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString target = dlg.selectedFiles().first();
  transferReceiveFolder_.remember(p == xfer::Protocol::Ymodem ? target + "/-" : target);
  if (!transferMayStart()) return;
  transfers_->startReceive(p, QFile::encodeName(target).toStdString(), options().xmodemKeepPadding);
}

bool MainWindow::transferRunning() const { return transfers_ && transfers_->running(); }

void MainWindow::cancelTransfer(const std::string& why) {
  if (transfers_) transfers_->cancel(why);
  // The board's dialog has no transfer left to answer.
  if (boardDialog_) boardDialog_->reject();
}

void MainWindow::SetXmCancel() {
  session_->xmodem().XmCancel = true;
  // A running board transfer ends now, not at its next byte or time-out.
  if (transfers_ && transfers_->boardRunning()) transfers_->step();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* ev) {
  if (ev->mimeData()->hasUrls()) ev->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* ev) {
  QStringList files;
  for (const QUrl& u : ev->mimeData()->urls())
    if (u.isLocalFile()) files << u.toLocalFile();
  if (files.isEmpty()) return;
  ev->acceptProposedAction();
  // After the drop has ended: the checks may show a message box.
  QTimer::singleShot(0, this, [this, files] { sendFileWith(int(xfer::Protocol::Ymodem), files); });
}
