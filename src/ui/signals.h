// SPDX-License-Identifier: MIT
#pragma once
// SIGTERM and SIGHUP (a shutdown, a closed session, kill) would end the
// program without its close handlers, and the settings changed in the
// session would be lost. While a TerminationSignals lives, both close the
// window the normal way instead. The handler only writes a byte to a pipe;
// the window is closed from the event loop.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

class TerminationSignals : public QObject {
 public:
  explicit TerminationSignals(QWidget* window);
  // Puts back the handlers that were there before.
  ~TerminationSignals() override;

 private:
  void onSignal();

  QPointer<QWidget> window_;
  QSocketNotifier* notifier_ = nullptr;
};
