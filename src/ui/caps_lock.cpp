#include "ui/caps_lock.h"

#include <QGuiApplication>

#ifdef SKELBO_HAVE_X11
#include <X11/XKBlib.h>
#endif

bool CapsLockOn() {
#ifdef SKELBO_HAVE_X11
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* dpy = x11->display()) {
      unsigned state = 0;
      if (XkbGetIndicatorState(dpy, XkbUseCoreKbd, &state) == Success) return (state & 1u) != 0;
    }
  }
#endif
  return false;
}
