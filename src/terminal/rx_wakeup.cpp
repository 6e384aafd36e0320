// SPDX-License-Identifier: MIT
#include "terminal/rx_wakeup.h"

#include <QMetaObject>

#include "serial/link.h"

void PostRxWakeups(Link& link, QObject* receiver, std::function<void()> handler) {
  link.onRxStored = [&link, receiver, handler = std::move(handler)] {
    QMetaObject::invokeMethod(
        receiver,
        [&link, handler] {
          link.RxWakeupTaken();
          handler();
        },
        Qt::QueuedConnection);
  };
}
