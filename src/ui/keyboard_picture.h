// SPDX-License-Identifier: MIT
#pragma once
#include <QImage>

// The keyboard-not-connected picture: a keyboard struck through by a red
// circle and bar, on black (black is transparent over the screen).
QImage KeyboardNotConnectedPicture();
