// SPDX-License-Identifier: MIT
#pragma once
// Whether Caps Lock is on. Windows keeps the key's toggle state; Qt has no
// query for it elsewhere: on X11 the keyboard indicator state tells, and
// otherwise (offscreen, Wayland) it counts as off.
bool CapsLockOn();
