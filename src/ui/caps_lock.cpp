// SPDX-License-Identifier: MIT
#include "ui/caps_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QGuiApplication>
#ifdef SKELBO_HAVE_X11
#include <X11/XKBlib.h>
#endif
#endif

bool CapsLockOn() {
#if defined(_WIN32)
  // The low bit is the key's toggle state.
  return (GetKeyState(VK_CAPITAL) & 1) != 0;
#elif defined(SKELBO_HAVE_X11)
  // This interface is null when Qt runs on another platform plugin, such as Wayland.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* dpy = x11->display()) {
      unsigned state = 0;
      // Bit 0 of the indicator state is read as Caps Lock.
      if (XkbGetIndicatorState(dpy, XkbUseCoreKbd, &state) == Success) return (state & 1u) != 0;
    }
  }
  // No display or a failed query counts as off.
  return false;
#else
  return false;
#endif
}
