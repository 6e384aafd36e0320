// SPDX-License-Identifier: MIT
#pragma once
// Small helpers shared by the window tests.
#include <QAction>
#include <QMenu>
#include <QString>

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
