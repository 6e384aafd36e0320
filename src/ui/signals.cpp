// SPDX-License-Identifier: MIT
#include "ui/signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The self-pipe: the handler writes to [1], the event loop reads [0]. One
// process-wide pair, as the handler can reach nothing else.
int selfPipe[2] = {-1, -1};
struct sigaction previous[std::size(kSignals)];

void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(selfPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QWidget* window) : window_(window) {
  if (selfPipe[0] < 0 && ::pipe2(selfPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(selfPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::onSignal);
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
}

void TerminationSignals::onSignal() {
  char buf[16];
  while (::read(selfPipe[0], buf, sizeof buf) > 0) {
  }
  // An open dialog runs its own event loop: close it first, and the window
  // once that loop has returned.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window_) break;
    modal->close();
    if (QApplication::activeModalWidget() == modal) break;  // it refuses to close
  }
  if (window_) QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
}
