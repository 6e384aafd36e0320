// SPDX-License-Identifier: MIT
#include "ui/transfer_window.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "terminal/pump.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "transfer/xmodem.h"

namespace {

const char* const kFieldNames[6] = {"protocol", "file", "bytes", "rate", "time left", "retries"};

QString Grouped(uint64_t n) { return QString::fromStdString(xfer::GroupedNumber(n)); }

}  // namespace

TransferWindow::TransferWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle("file transfer");
  setModal(false);
  auto* form = new QFormLayout;
  for (int i = 0; i < 6; ++i) {
    fields_[i] = new QLabel(this);
    fields_[i]->setMinimumWidth(240);
    form->addRow(QString(kFieldNames[i]) + ":", fields_[i]);
  }
  fields_[6] = new QLabel(this);  // the result, once there is one
  fields_[6]->setWordWrap(true);
  button_ = new QPushButton("Cancel", this);
  connect(button_, &QPushButton::clicked, this, [this] { reject(); });
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(fields_[6]);
  box->addWidget(button_, 0, Qt::AlignRight);
}

void TransferWindow::show(const xfer::TransferProgress& p, bool crc, uint64_t now) {
  ended_ = false;
  button_->setText("Cancel");
  fields_[6]->clear();
  fields_[0]->setText(xfer::ProtocolName(p.protocol, crc));
  fields_[1]->setText(QString::fromStdString(p.fileName));
  fields_[2]->setText(p.bytesTotal >= 0 ? Grouped(p.bytesDone) + " of " + Grouped(uint64_t(p.bytesTotal))
                                        : Grouped(p.bytesDone));
  const double secs = double(now - p.startedAt) / 1000.0;
  const double rate = secs > 0.2 ? double(p.batchBytes) / secs : 0.0;
  fields_[3]->setText(rate > 0 ? Grouped(uint64_t(rate)) + " bytes/s" : QString("-"));
  if (rate > 0 && p.bytesTotal >= 0 && uint64_t(p.bytesTotal) >= p.bytesDone)
    fields_[4]->setText(QString::number(double(uint64_t(p.bytesTotal) - p.bytesDone) / rate, 'f', 1) + " s");
  else
    fields_[4]->setText("-");
  fields_[5]->setText(QString::number(p.retries));
  if (!isVisible()) QDialog::show();
}

void TransferWindow::showResult(const std::string& text, bool ok) {
  ended_ = true;
  fields_[4]->setText("-");
  fields_[6]->setText(QString::fromStdString(text));
  fields_[6]->setStyleSheet(ok ? QString() : QString("color: #b00000"));
  button_->setText("Close");
  if (!isVisible()) QDialog::show();
}

QString TransferWindow::fieldText(int row) const { return fields_[row]->text(); }

void TransferWindow::reject() {
  // Cancel (or Esc) ends the transfer and leaves its result in view; once
  // it has ended the same button closes the window.
  if (!ended_ && onCancel) {
    onCancel();
    if (ended_) return;
  }
  QDialog::reject();
}

// --- TransferControl ---------------------------------------------------------------

TransferControl::TransferControl(QWidget* parent, Link& link, ReceivePump& pump, Xmodem& board)
    : link_(link), pump_(pump), engine_(link, files_), board_(board) {
  window_ = new TransferWindow(parent);
  window_->onCancel = [this] { cancel("cancelled"); };
  stepTimer_.setSingleShot(true);
  stepTimer_.setTimerType(Qt::PreciseTimer);
  connect(&stepTimer_, &QTimer::timeout, this, [this] { step(); });
  // A sender whose output waits for room hears at once when there is some.
  // Set before the serial worker starts; the worker calls it only after a
  // request (Link::WantTxDrained), and the window stops the worker before
  // this object goes.
  link_.onTxDrained = [this] { QMetaObject::invokeMethod(this, [this] { step(); }, Qt::QueuedConnection); };
}

TransferControl::~TransferControl() {
  if (running()) pump_.lineOwner = nullptr;
}

void TransferControl::startSend(xfer::Protocol p, const std::vector<std::string>& paths) {
  if (running()) return;
  engine_.StartSend(p, paths, TickMs());
  begin();
}

void TransferControl::startReceive(xfer::Protocol p, const std::string& target, bool keepPadding) {
  if (running()) return;
  engine_.StartReceive(p, target, keepPadding, TickMs());
  begin();
}

void TransferControl::begin() {
  reported_ = false;
  takeLine();
  refresh(true);
  after();
}

void TransferControl::startBoard() {
  if (running()) return;
  boardOwns_ = true;
  board_.Start(TickMs());
  takeLine();
  after();
}

void TransferControl::takeLine() {
  // Whatever came before the start was meant for the screen; from now on
  // the line belongs to the transfer.
  pump_.lineOwner = [this](const uint8_t* data, size_t n) { feed(data, n); };
}

void TransferControl::cancel(const std::string& why) {
  if (boardOwns_) {
    if (!board_.Active()) return;
    board_.Cancel(TickMs());
  } else {
    if (!engine_.Active()) return;
    engine_.Cancel(why, TickMs());
  }
  after();
  // The port may close next: give the worker a moment to send the CANs.
  const uint64_t start = TickMs();
  while (link_.TxWaiting() > 0 && link_.ConnState.load(std::memory_order_acquire) == LinkState::Online && ElapsedMs(start) < kCanFlushMs)
    SleepMs(5);
}

void TransferControl::feed(const uint8_t* data, size_t n) {
  if (boardOwns_)
    board_.Feed(data, n, TickMs());
  else
    engine_.Feed(data, n, TickMs());
  after();
}

void TransferControl::step() {
  const bool online = link_.ConnState.load(std::memory_order_acquire) == LinkState::Online;
  if (boardOwns_) {
    // A dialog may be open for the board's transfer: the dialog's end
    // decides, the line does not matter until then.
    if (board_.Active() && !online && !board_.AwaitingFile()) board_.Cancel(TickMs());
    board_.Step(TickMs());
  } else {
    if (!engine_.OwnsLine()) return;
    if (engine_.Active() && !online) engine_.Cancel("the line was disconnected", TickMs());
    engine_.Step(TickMs());
  }
  after();
}

void TransferControl::after() {
  const uint64_t now = TickMs();
  if (boardOwns_) {
    if (!board_.OwnsLine()) {
      boardOwns_ = false;
      pump_.lineOwner = nullptr;
      stepTimer_.stop();
      if (boardEnded) boardEnded();
      return;
    }
    uint64_t at = board_.NextStepAt();
    if (at == 0 && board_.AwaitingFile()) {
      // A dialog is open: nothing is due until it answers (which steps).
      stepTimer_.stop();
      return;
    }
    if (at == 0 || at > now + kCheckMs) at = now + kCheckMs;
    const int wait = int(at > now ? at - now : 0);
    if (!stepTimer_.isActive() || stepTimer_.remainingTime() > wait) stepTimer_.start(wait);
    return;
  }
  refresh(false);
  if (engine_.Finished() && !reported_) {
    reported_ = true;
    // The figures as they stood at the end, then the result.
    window_->show(engine_.Progress(), engine_.Crc(), now);
    window_->showResult(engine_.ResultText(), engine_.Succeeded());
    if (report) report(engine_.ResultText());
  }
  if (!engine_.OwnsLine()) {
    pump_.lineOwner = nullptr;
    stepTimer_.stop();
    return;
  }
  uint64_t at = engine_.NextStepAt();
  if (at == 0 || at > now + kCheckMs) at = now + kCheckMs;
  const int wait = int(at > now ? at - now : 0);
  if (!stepTimer_.isActive() || stepTimer_.remainingTime() > wait) stepTimer_.start(wait);
}

void TransferControl::refresh(bool force) {
  const uint64_t now = TickMs();
  if (!force && now - lastRefresh_ < uint64_t(kRefreshMs)) return;
  lastRefresh_ = now;
  if (!engine_.Finished()) window_->show(engine_.Progress(), engine_.Crc(), now);
}
