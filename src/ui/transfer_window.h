// SPDX-License-Identifier: MIT
#pragma once
// The menu's file transfers in the window: the engine (transfer/file_transfer.h)
// wired to the receive pump and one single-shot timer, and the small window
// that shows how it goes.
//
// The board's own XMODEM transfers (transfer/xmodem.h) run the same way,
// without the window: their texts go to the screen.
//
// While a transfer owns the line the receive pump hands every received byte
// to it instead of the screen. All of its time-outs run on `stepTimer`, set
// each time to the engine's NextStepAt() (at most kCheckMs away, to notice a
// lost connection), and the serial worker's report that the transmit ring
// drained steps it at once: nothing else waits.
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/file_transfer.h"

class Link;
class ReceivePump;
class Xmodem;
class QLabel;
class QPushButton;

// Protocol, file, bytes done of total, rate, time left, retries and Cancel
// (Esc cancels too). Not modal: the screen keeps working behind it.
class TransferWindow : public QDialog {
 public:
  explicit TransferWindow(QWidget* parent);
  void show(const xfer::TransferProgress& p, bool crc, uint64_t now);
  // The transfer ended: its result stays, the button closes the window.
  void showResult(const std::string& text, bool ok);
  QPushButton* button() const { return button_; }
  // 0 protocol, 1 file, 2 bytes, 3 rate, 4 time left, 5 retries, 6 the result.
  QString fieldText(int row) const;

  std::function<void()> onCancel;

 protected:
  void reject() override;

 private:
  QLabel* fields_[7] = {};  // the six figures, then the result
  QPushButton* button_ = nullptr;
  bool ended_ = false;
};

class TransferControl : public QObject {
 public:
  TransferControl(QWidget* parent, Link& link, ReceivePump& pump, Xmodem& board);
  ~TransferControl() override;

  // The result of each transfer ("12 345 bytes received in 1.2 s" or why it
  // failed), for the log and the status strip.
  std::function<void(const std::string&)> report;

  void startSend(xfer::Protocol p, const std::vector<std::string>& paths);
  void startReceive(xfer::Protocol p, const std::string& target, bool keepPadding);
  // The transfer the board announced (XmAnyFlag): Xmodem::Start.
  void startBoard();
  // The board's transfer has ended and let go of the line.
  std::function<void()> boardEnded;
  // End a running transfer early (CAN CAN to the other side, partial file
  // removed); waits up to kCanFlushMs for the CANs to leave the ring.
  void cancel(const std::string& why);
  // A transfer (the menu's or the board's) runs or still swallows the line
  // after an early end: no other may start, nothing may be pasted.
  bool running() const { return boardOwns_ || engine_.OwnsLine(); }
  // The board's transfer runs or still swallows the line.
  bool boardRunning() const { return boardOwns_; }
  // Step whichever transfer owns the line now (also what the worker's
  // drain report runs).
  void step();

  const xfer::FileTransfer& engine() const { return engine_; }
  TransferWindow* window() const { return window_; }

  static constexpr int kCheckMs = 250;   // the connection is looked at this often
  static constexpr int kRefreshMs = 200;  // the window's figures
  static constexpr int64_t kCanFlushMs = 200;  // cancel waits this long for CAN CAN to leave

 private:
  void begin();
  void feed(const uint8_t* data, size_t n);
  void after();
  void takeLine();
  void refresh(bool force);

  Link& link_;
  ReceivePump& pump_;
  xfer::TransferFiles files_;
  xfer::FileTransfer engine_;
  Xmodem& board_;
  bool boardOwns_ = false;  // the line belongs to the board's transfer
  TransferWindow* window_ = nullptr;
  QTimer stepTimer_;
  uint64_t lastRefresh_ = 0;
  bool reported_ = true;
};
