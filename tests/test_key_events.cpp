// SPDX-License-Identifier: MIT
// The window's key events made into the keyboard logic's key strokes: Qt's
// key codes, modifiers and text, and what the strokes then send.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "input/xterm_keys.h"
#include "input_test_support.h"
#include "ui/key_event.h"

namespace {

// Each row gives a Qt key, whether it came from the keypad, and the code it must map to. Shifted
// symbols share the code of their unshifted key: Less gives the same 188 as Comma, Ampersand the
// same 55 as 7, and ParenRight the same 48 as 0. The keypad flag splits keys apart: 7 gives 55 off
// the pad and 103 on it, while Asterisk gives 56 and 106. Eacute has no code and maps to 0, and
// Enter gives 13 with or without the keypad flag.
TEST(Keys, QtKeysMapOntoKeyCodes) {
  struct {
    int qt;
    bool keypad;
    int code;
  } cases[] = {
      {Qt::Key_F1, false, 112},        {Qt::Key_F12, false, 123},       {Qt::Key_Comma, false, 188},
      {Qt::Key_Period, false, 190},    {Qt::Key_Less, false, 188},      {Qt::Key_A, false, 65},
      {Qt::Key_Z, false, 90},          {Qt::Key_0, false, 48},          {Qt::Key_7, false, 55},
      {Qt::Key_Ampersand, false, 55},  {Qt::Key_ParenRight, false, 48}, {Qt::Key_Tab, false, 9},
      {Qt::Key_Backtab, false, 9},     {Qt::Key_Return, false, 13},     {Qt::Key_Enter, true, 13},
      {Qt::Key_Escape, false, 27},     {Qt::Key_Space, false, 32},      {Qt::Key_PageUp, false, 33},
      {Qt::Key_PageDown, false, 34},   {Qt::Key_End, false, 35},        {Qt::Key_Home, false, 36},
      {Qt::Key_Left, false, 37},       {Qt::Key_Up, false, 38},         {Qt::Key_Right, false, 39},
      {Qt::Key_Down, false, 40},       {Qt::Key_Up, true, 38},          {Qt::Key_Insert, false, 45},
      {Qt::Key_Delete, false, 46},     {Qt::Key_ScrollLock, false, 145}, {Qt::Key_Backspace, false, 8},
      {Qt::Key_7, true, 103},          {Qt::Key_Asterisk, true, 106},   {Qt::Key_Asterisk, false, 56},
      {Qt::Key_Eacute, false, 0},      {Qt::Key_Clear, true, 12},
      {Qt::Key_Enter, false, 13},
  };
  // The Qt key is printed in hex on a failure, since most Qt key values are easier to read that
  // way.
  for (const auto& c : cases) EXPECT_EQ(VkFromQtKey(c.qt, c.keypad), c.code) << std::hex << c.qt;
}

// Each row runs one press and release through the keyboard logic while online and checks the bytes
// that go out. The control character is worked out from the key when the toolkit's text is the
// plain letter or is empty: Ctrl+Z gives 26 (0x1a) and Ctrl+C gives 3. A character above Latin-1
// sends nothing, and Alt with a letter sends nothing either.
TEST(Keys, QtKeyEventsGiveTheCharacterOfTheStroke) {
  struct {
    const char* name;
    int qt;
    Qt::KeyboardModifiers mods;
    QString text;
    std::string sent;
  } cases[] = {
      {"plain letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
      {"ctrl letter as X11 gives it", Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), "\x01"},
      {"ctrl letter given as the letter", Qt::Key_Z, Qt::ControlModifier, "z", "\x1a"},
      {"ctrl letter without text", Qt::Key_C, Qt::ControlModifier, "", "\x03"},
      {"alt letter is swallowed", Qt::Key_B, Qt::AltModifier, "b", ""},
      {"enter without text", Qt::Key_Return, Qt::NoModifier, "", "\r"},
      {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
      {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
      {"latin-1 letter", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), "\xE9"},
      {"beyond latin-1", 0x20AC, Qt::NoModifier, QString(QChar(0x20AC)), ""},
      {"delete sends DEL once", Qt::Key_Delete, Qt::NoModifier, "\x7f", "\x7f"},
      {"arrow", Qt::Key_Left, Qt::ShiftModifier, "", "\x1b[D"},
      {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\t"},
      {"ctrl digit types nothing", Qt::Key_2, Qt::ControlModifier, "2", ""},
      {"ctrl space as X11 gives it types nothing", Qt::Key_Space, Qt::ControlModifier, QString(QChar(0)), ""},
      {"ctrl bracket as X11 gives it", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
  };
  // A new rig for each row keeps the bytes of one row out of the next row's result.
  for (const auto& c : cases) {
    InputRig rig;
    rig.online();
    // Both press and release are fed in, because some keys send on press and others only on
    // release. Delete must still come out once.
    rig.in.keyPressEvent(KeyStrokeFromQt(c.qt, c.mods, c.text));
    rig.in.keyReleaseEvent(KeyStrokeFromQt(c.qt, c.mods, c.text));
    EXPECT_EQ(rig.sent(), c.sent) << c.name;
  }
}

// Shift+F3 is pressed, then an auto-repeat release and press pair arrives, then the real release.
// Only the final release, the one not flagged as auto-repeat, sends the sequence, and it sends it
// just once.
TEST(Keys, QtFunctionKeyReleaseSendsOnceIgnoringAutoRepeat) {
  InputRig rig;
  rig.online();
  rig.in.keyPressEvent(KeyStrokeFromQt(Qt::Key_F3, Qt::ShiftModifier, ""));
  rig.in.keyReleaseEvent(KeyStrokeFromQt(Qt::Key_F3, Qt::ShiftModifier, "", true));
  rig.in.keyPressEvent(KeyStrokeFromQt(Qt::Key_F3, Qt::ShiftModifier, "", true));
  rig.in.keyReleaseEvent(KeyStrokeFromQt(Qt::Key_F3, Qt::ShiftModifier, "", false));
  EXPECT_EQ(rig.sent(), "\x1b[25~");
}


// The keypad flag taken from the stroke decides the xterm key. Enter becomes KpEnter only on the
// pad, and 5 is a key only on the pad. Keypad Home stays plain Home, keypad Clear becomes Begin,
// keypad Comma becomes KpPeriod, and plain Asterisk and letters map to None.
TEST(Keys, QtKeysMapOntoXtermKeys) {
  struct {
    int qt;
    Qt::KeyboardModifiers mods;
    XtermKey key;
  } cases[] = {
      {Qt::Key_Enter, Qt::KeypadModifier, XtermKey::KpEnter}, {Qt::Key_Enter, Qt::NoModifier, XtermKey::Enter},
      {Qt::Key_5, Qt::KeypadModifier, XtermKey::Kp5},         {Qt::Key_5, Qt::NoModifier, XtermKey::None},
      {Qt::Key_Home, Qt::KeypadModifier, XtermKey::Home},     {Qt::Key_Backtab, Qt::ShiftModifier, XtermKey::Tab},
      {Qt::Key_F12, Qt::NoModifier, XtermKey::F12},           {Qt::Key_A, Qt::NoModifier, XtermKey::None},
      {Qt::Key_Clear, Qt::KeypadModifier, XtermKey::Begin},   {Qt::Key_Clear, Qt::NoModifier, XtermKey::None},
      {Qt::Key_Comma, Qt::KeypadModifier, XtermKey::KpPeriod}, {Qt::Key_Asterisk, Qt::NoModifier, XtermKey::None},
      {Qt::Key_Asterisk, Qt::KeypadModifier, XtermKey::KpMultiply}, {Qt::Key_PageDown, Qt::NoModifier, XtermKey::PageDown},
  };
  for (const auto& c : cases) {
    // No text is given, because XtermKeyFor reads only the code and the keypad flag.
    const KeyStroke k = KeyStrokeFromQt(c.qt, c.mods, {});
    EXPECT_EQ(XtermKeyFor(k.code, k.keypad), c.key) << std::hex << c.qt;
  }
}

// The keypad modifier turns into the stroke's keypad flag and is not kept among its mods, which
// hold only Shift and Ctrl here. The code becomes Numpad0 + 7, the UTF-8 text comes through whole
// as UTF-16 including the surrogate pair, and the event's auto-repeat flag is copied.
TEST(Keys, AKeyEventBecomesOneStroke) {
  const QKeyEvent ev(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier | Qt::ShiftModifier | Qt::ControlModifier,
                     QString::fromUtf8("7\xF0\x9F\x98\x80"), true);
  const KeyStroke k = KeyStrokeFromEvent(ev);
  EXPECT_EQ(k.code, vk::Numpad0 + 7);
  EXPECT_TRUE(k.keypad);
  EXPECT_EQ(k.mods, Mods(ModShift | ModCtrl));
  EXPECT_EQ(k.text, u"7\U0001F600");
  EXPECT_TRUE(k.autoRepeat);
  // Meta folds into Alt, so Alt together with Meta gives Alt alone.
  EXPECT_EQ(ModsFromQt(Qt::AltModifier | Qt::MetaModifier), Mods(ModAlt));
}

}  // namespace
