// SPDX-License-Identifier: MIT
#include "ui/key_event.h"

#include <QKeyEvent>

// Only Shift, Alt and Control are carried over; any other Qt modifier, the keypad flag included,
// is dropped here.
Mods ModsFromQt(Qt::KeyboardModifiers m) {
  Mods r = ModNone;
  if (m & Qt::ShiftModifier) r |= ModShift;
  if (m & Qt::AltModifier) r |= ModAlt;
  if (m & Qt::ControlModifier) r |= ModCtrl;
  return r;
}

int VkFromQtKey(int k, bool keypad) {
  // The pad is checked first because Qt gives its digits and operators the same key codes as the
  // main keyboard; only the keypad flag tells them apart.
  if (keypad) {
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return vk::Numpad0 + (k - Qt::Key_0);
    switch (k) {
      case Qt::Key_Asterisk: return vk::Multiply;
      case Qt::Key_Plus: return vk::Add;
      case Qt::Key_Minus: return vk::Subtract;
      case Qt::Key_Period:
      case Qt::Key_Comma: return vk::Decimal;
      case Qt::Key_Slash: return vk::Divide;
      default: break;  // the navigation keys of the pad are the ordinary ones
    }
  }
  // Qt codes for digits and capital letters are their ASCII values, and they are returned
  // unchanged as the key code.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;  // '0'..'9'
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;  // 'A'..'Z'
  // Qt's F1..F12 are consecutive, so F5 becomes vk::F1 + 4.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return vk::F1 + (k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;  // Qt's name for Shift+Tab
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: return vk::Menu;
    case Qt::Key_Pause: return vk::Pause;
    case Qt::Key_CapsLock: return vk::Capital;
    case Qt::Key_Clear: return vk::Clear;  // the pad's 5 without Num Lock
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_NumLock: return vk::NumLock;
    case Qt::Key_ScrollLock: return vk::Scroll;
    // Shifted digits of the main keyboard.
    case Qt::Key_ParenRight: return '0';
    // Qt reports the shifted character rather than the key, e.g. Shift+3 as Key_NumberSign, which
    // maps back to '3'.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // Asterisk, Plus, Minus, Period, Comma and Slash reach this switch only without the keypad
    // flag; with it, the pad switch above has already returned.
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    // Punctuation keys, plain and shifted.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return vk::OemSemicolon;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return vk::OemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return vk::OemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return vk::OemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return vk::OemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question: return vk::OemSlash;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return vk::OemTilde;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return vk::OemOpenBracket;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return vk::OemBackslash;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return vk::OemCloseBracket;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return vk::OemQuote;
    // Any key not listed gives 0, the value for a key without a code.
    default: return 0;
  }
}

KeyStroke KeyStrokeFromQt(int qtKey, Qt::KeyboardModifiers mods, const QString& text, bool autoRepeat) {
  KeyStroke k;
  // The keypad flag is read first because VkFromQtKey needs it to choose the pad codes.
  k.keypad = mods.testFlag(Qt::KeypadModifier);
  k.code = VkFromQtKey(qtKey, k.keypad);
  k.mods = ModsFromQt(mods);
  // The event's text is kept as given in UTF-16; for keys that produce no character it is empty.
  k.text = text.toStdU16String();
  k.autoRepeat = autoRepeat;
  return k;
}

KeyStroke KeyStrokeFromEvent(const QKeyEvent& ev) {
  // Reads the four parts off the event and leaves all of the mapping to KeyStrokeFromQt.
  return KeyStrokeFromQt(ev.key(), ev.modifiers(), ev.text(), ev.isAutoRepeat());
}
