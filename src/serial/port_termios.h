// SPDX-License-Identifier: MIT
#pragma once
// How line settings become termios flags, apart from any device so that the
// mapping can be checked where no real port is at hand (a pseudo-terminal
// keeps only some of the flags).
#include <termios.h>

#include "serial/port.h"

// Lays raw mode (no line editing, no translation, no flow control, no parity
// checking) and the settings over `t`. Returns the rate's termios constant,
// or B0 for a rate without one: SetCustomBaud sets it after applying.
speed_t LayLineSettings(termios& t, const PortSettings& s);
