#pragma once
// Whether Caps Lock is on. Qt has no query for it: on X11 the keyboard
// indicator state tells; elsewhere (offscreen, Wayland) it counts as off.
bool CapsLockOn();
