// SPDX-License-Identifier: MIT
#pragma once
// Key codes, modifier flags, the key stroke and the key tables of the
// keyboard, without a toolkit: the window turns its key events into
// KeyStroke (ui/key_event.*).
//
// Keys are handled by their Windows virtual-key codes (Tab = 9, F1 = 112,
// "," = 188); letters and main-keyboard digits are their upper-case ASCII
// codes.
#include <cstdint>
#include <string>
#include <string_view>

// The modifiers that come with a key or mouse event.
enum Mod : unsigned { ModNone = 0, ModShift = 1, ModAlt = 2, ModCtrl = 4 };
using Mods = unsigned;

namespace vk {
inline constexpr int Back = 8, Tab = 9, Clear = 12, Return = 13, Shift = 16, Control = 17, Menu = 18, Pause = 19,
                     Capital = 20, Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35, Home = 36,
                     Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46;
inline constexpr int Key0 = 48, Key9 = 57, KeyA = 65, KeyZ = 90;
inline constexpr int Numpad0 = 96, Multiply = 106, Add = 107, Subtract = 109, Decimal = 110, Divide = 111;
inline constexpr int F1 = 112, F2 = 113, F3 = 114, F4 = 115, F5 = 116, F6 = 117, F7 = 118, F8 = 119, F9 = 120,
                     F10 = 121, F11 = 122, F12 = 123;
inline constexpr int NumLock = 144, Scroll = 145;
inline constexpr int OemSemicolon = 186, OemPlus = 187, OemComma = 188, OemMinus = 189, OemPeriod = 190,
                     OemSlash = 191, OemTilde = 192, OemOpenBracket = 219, OemBackslash = 220,
                     OemCloseBracket = 221, OemQuote = 222;
}  // namespace vk

// One key press or release as the window reports it. `code` is the key code
// (0 for a key without one); shifted punctuation of the main keyboard has
// the code of its key, on the US layout. `keypad` tells a number-pad key:
// its digits and operators have codes of their own, and Enter and Clear (5
// without Num Lock) are told apart from the main keyboard's by it. `text`
// is what the stroke types, in UTF-16 as the window system gave it (often
// a control character with Ctrl, empty for most named keys).
struct KeyStroke {
  int code = 0;
  Mods mods = ModNone;
  bool keypad = false;
  std::u16string text;
  bool autoRepeat = false;
};

// What a key sends on key-down (editing and cursor keys, Tab, Delete);
// empty for every other key.
std::string_view KeyDownText(int vkCode);

// What a function key sends on key-up, with or without Shift; empty when it
// sends nothing.
std::string_view FunctionKeyText(int vkCode, bool shift);
