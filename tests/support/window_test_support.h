// SPDX-License-Identifier: MIT
#pragma once
// Small helpers shared by the window tests.
#include <QAction>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMenu>
#include <QString>
#include <QTimer>

#include <string>

#include "serial/link.h"

// Takes what waits in TxRing (at most 512 bytes) as a string.
inline std::string TakeTxBytes(Link& link) {
  std::string out;
  uint8_t buf[512];
  const int32_t n = link.PeekTx(buf, sizeof buf);
  out.assign(reinterpret_cast<char*>(buf), size_t(n));
  link.ConsumeTx(n);
  return out;
}

// The menu entry with this text, searched through the submenus too.
inline QAction* FindMenuAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* sub = FindMenuAction(a->menu(), text)) return sub;
  }
  return nullptr;
}

// Runs the event loop as the program does (it blocks between events, which
// counts as idle) until `done` holds or `ms` have passed. True when it held.
template <class Pred>
bool RunLoopUntil(Pred done, int ms) {
  QEventLoop loop;
  QTimer poll;
  const QDeadlineTimer deadline(ms);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start(5);
  loop.exec();
  return done();
}
