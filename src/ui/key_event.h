// SPDX-License-Identifier: MIT
#pragma once
// The one place where the toolkit's key events become the keyboard logic's
// own key strokes (input/keys.h): Qt key codes, modifiers and text.
#include <QString>
#include <Qt>

#include "input/keys.h"

class QKeyEvent;

Mods ModsFromQt(Qt::KeyboardModifiers m);

// The key code for a Qt key, 0 for a key without one. `keypad` tells a
// number-pad key (its digits and operators have codes of their own).
// Shifted punctuation of the main keyboard maps onto its key (Qt reports
// Shift+1 as "!"), on the US layout.
int VkFromQtKey(int qtKey, bool keypad = false);

// A key event's parts as one stroke; Qt's KeypadModifier becomes `keypad`.
KeyStroke KeyStrokeFromQt(int qtKey, Qt::KeyboardModifiers mods, const QString& text, bool autoRepeat = false);
KeyStroke KeyStrokeFromEvent(const QKeyEvent& ev);
