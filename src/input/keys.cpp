// SPDX-License-Identifier: MIT
#include "input/keys.h"

// The strings are literals, so the returned view stays valid after the call; F1..F12 and any other
// code fall to the empty default, which FormKeyDown reads as nothing to send on key-down.
std::string_view KeyDownText(int code) {
  switch (code) {
    case vk::Tab: return "\t";
    case vk::Prior: return "\x1b[5~";  // Page Up
    case vk::Next: return "\x1b[6~";   // Page Down
    case vk::End: return "\x1b[4~";
    case vk::Home: return "\x1b[1~";
    case vk::Left: return "\x1b[D";
    case vk::Up: return "\x1b[A";
    case vk::Right: return "\x1b[C";
    case vk::Down: return "\x1b[B";
    case vk::Insert: return "\x1b[2~";
    case vk::Delete: return "\x7f";  // DEL
    default: return {};
  }
}

namespace {
struct FunctionKey {
  std::string_view plain, shifted;
};
// F1..F12; Shift+F1, Shift+F2, Shift+F11 and Shift+F12 send nothing.
constexpr FunctionKey kFunctionKeys[12] = {
    {"\x1b[11~", ""},        {"\x1b[12~", ""},        {"\x1b[13~", "\x1b[25~"}, {"\x1b[14~", "\x1b[26~"},
    {"\x1b[15~", "\x1b[28~"}, {"\x1b[17~", "\x1b[29~"}, {"\x1b[18~", "\x1b[31~"}, {"\x1b[19~", "\x1b[32~"},
    {"\x1b[20~", "\x1b[33~"}, {"\x1b[21~", "\x1b[34~"}, {"\x1b[23~", ""},        {"\x1b[24~", ""},
};
}  // namespace

// A code outside F1..F12 returns empty before the table is read, so the index stays in 0..11;
// Shift+F3 (114) reads entry 2, "\x1b[25~".
std::string_view FunctionKeyText(int code, bool shift) {
  if (code < vk::F1 || code > vk::F12) return {};
  const FunctionKey& f = kFunctionKeys[code - vk::F1];
  return shift ? f.shifted : f.plain;
}
