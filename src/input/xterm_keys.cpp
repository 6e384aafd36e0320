// SPDX-License-Identifier: MIT
#include "input/xterm_keys.h"

#include "engine/unicode.h"
#include "engine/xterm_screen.h"

namespace {

constexpr const char* kCsi = "\x1b[";
constexpr const char* kSs3 = "\x1bO";
constexpr int kModifierBits = 4 | 8 | 16;  // Shift, Alt, Ctrl in a mouse report

// 1 + Shift 1 + Alt 2 + Ctrl 4; 0 without modifiers.
int ModifierParam(Mods mods) {
  const int m = int(mods & (ModShift | ModAlt | ModCtrl));
  return m == 0 ? 0 : m + 1;
}

// CSI or SS3 (when `ss3` and no modifiers) with the final; CSI 1;m final with them.
std::string LetterKey(char final, Mods mods, bool ss3) {
  const int m = ModifierParam(mods);
  if (m == 0) return std::string(ss3 ? kSs3 : kCsi) + final;
  return std::string(kCsi) + "1;" + std::to_string(m) + final;
}

// CSI n ~ or CSI n;m ~.
std::string TildeKey(int n, Mods mods) {
  const int m = ModifierParam(mods);
  std::string s = std::string(kCsi) + std::to_string(n);
  if (m != 0) s += ";" + std::to_string(m);
  return s + "~";
}

// A key that sends one character: Alt puts ESC in front.
std::string Plain(char c, Mods mods) {
  std::string s;
  if (mods & ModAlt) s += '\x1b';
  s += c;
  return s;
}

}  // namespace

XtermKey XtermKeyFor(int code, bool keypad) {
  if (keypad) {
    if (code >= vk::Numpad0 && code <= vk::Numpad0 + 9) return XtermKey(int(XtermKey::Kp0) + (code - vk::Numpad0));
    switch (code) {
      case vk::Multiply: return XtermKey::KpMultiply;
      case vk::Add: return XtermKey::KpPlus;
      case vk::Subtract: return XtermKey::KpMinus;
      case vk::Decimal: return XtermKey::KpPeriod;
      case vk::Divide: return XtermKey::KpDivide;
      case vk::Return: return XtermKey::KpEnter;
      case vk::Clear: return XtermKey::Begin;
      default: break;  // the pad's navigation keys are the ordinary ones
    }
  }
  if (code >= vk::F1 && code <= vk::F12) return XtermKey(int(XtermKey::F1) + (code - vk::F1));
  switch (code) {
    case vk::Return: return XtermKey::Enter;
    case vk::Tab: return XtermKey::Tab;
    case vk::Back: return XtermKey::Backspace;
    case vk::Escape: return XtermKey::Escape;
    case vk::Up: return XtermKey::Up;
    case vk::Down: return XtermKey::Down;
    case vk::Left: return XtermKey::Left;
    case vk::Right: return XtermKey::Right;
    case vk::Home: return XtermKey::Home;
    case vk::End: return XtermKey::End;
    case vk::Insert: return XtermKey::Insert;
    case vk::Delete: return XtermKey::Delete;
    case vk::Prior: return XtermKey::PageUp;
    case vk::Next: return XtermKey::PageDown;
    default: return XtermKey::None;
  }
}

std::string XtermKeyBytes(XtermKey key, Mods mods, const XtermInputModes& modes) {
  const bool app = modes.appCursorKeys;
  switch (key) {
    case XtermKey::None: return {};
    // Keys that send a character: only Alt changes them (ESC first), but
    // Shift+Tab is the back tab and Ctrl turns Backspace's DEL into BS.
    case XtermKey::Enter: return Plain('\r', mods);
    case XtermKey::Tab:
      if (mods & ModShift) return std::string((mods & ModAlt) ? "\x1b" : "") + kCsi + "Z";
      return Plain('\t', mods);
    case XtermKey::Backspace: return Plain((mods & ModCtrl) ? '\b' : '\x7f', mods);
    case XtermKey::Escape: return Plain('\x1b', mods);
    case XtermKey::Up: return LetterKey('A', mods, app);
    case XtermKey::Down: return LetterKey('B', mods, app);
    case XtermKey::Right: return LetterKey('C', mods, app);
    case XtermKey::Left: return LetterKey('D', mods, app);
    case XtermKey::Home: return LetterKey('H', mods, app);
    case XtermKey::End: return LetterKey('F', mods, app);
    case XtermKey::Begin: return LetterKey('E', mods, app);
    case XtermKey::Insert: return TildeKey(2, mods);
    case XtermKey::Delete: return TildeKey(3, mods);
    case XtermKey::PageUp: return TildeKey(5, mods);
    case XtermKey::PageDown: return TildeKey(6, mods);
    case XtermKey::F1: return LetterKey('P', mods, true);
    case XtermKey::F2: return LetterKey('Q', mods, true);
    case XtermKey::F3: return LetterKey('R', mods, true);
    case XtermKey::F4: return LetterKey('S', mods, true);
    case XtermKey::F5: return TildeKey(15, mods);
    case XtermKey::F6: return TildeKey(17, mods);
    case XtermKey::F7: return TildeKey(18, mods);
    case XtermKey::F8: return TildeKey(19, mods);
    case XtermKey::F9: return TildeKey(20, mods);
    case XtermKey::F10: return TildeKey(21, mods);
    case XtermKey::F11: return TildeKey(23, mods);
    case XtermKey::F12: return TildeKey(24, mods);
    default: break;
  }
  // The number pad. Its digits and point reach us only while Num Lock is on,
  // and then xterm sends them as characters whatever the keypad mode. The
  // operators and Enter follow the keypad mode: SS3 j k m o M in
  // application mode (DECKPAM), their characters (Enter as CR) otherwise.
  if (key >= XtermKey::Kp0 && key <= XtermKey::Kp9) return Plain(char('0' + (int(key) - int(XtermKey::Kp0))), mods);
  if (key == XtermKey::KpPeriod) return Plain('.', mods);
  struct PadKey {
    XtermKey key;
    char numeric, application;
  };
  static constexpr PadKey kPad[] = {{XtermKey::KpMultiply, '*', 'j'}, {XtermKey::KpPlus, '+', 'k'},
                                    {XtermKey::KpMinus, '-', 'm'},    {XtermKey::KpDivide, '/', 'o'},
                                    {XtermKey::KpEnter, '\r', 'M'}};
  for (const PadKey& p : kPad) {
    if (p.key != key) continue;
    if (modes.appKeypad) return std::string((mods & ModAlt) ? "\x1b" : "") + kSs3 + p.application;
    return Plain(p.numeric, mods);
  }
  return {};
}

std::string XtermCharBytes(char32_t c, Mods mods) {
  std::string s;
  if (mods & ModAlt) s += '\x1b';
  if (mods & ModCtrl) {
    if (c >= 'a' && c <= 'z') c -= 0x20;
    if (c >= '@' && c <= '_') {
      s += char(c - '@');
      return s;
    }
    if (c == '?') {
      s += '\x7f';
      return s;
    }
    if (c == ' ') {
      s += '\0';
      return s;
    }
  }
  AppendUtf8(s, c);
  return s;
}

std::string XtermMouseBytes(XtermMouseEncoding enc, int code, bool release, int col, int row) {
  using std::to_string;
  switch (enc) {
    case XtermMouseEncoding::Sgr:
      return std::string(kCsi) + "<" + to_string(code) + ";" + to_string(col) + ";" + to_string(row) +
             (release ? "m" : "M");
    case XtermMouseEncoding::Urxvt: {
      const int c = release ? (kXtermButtonRelease | (code & kModifierBits)) : code;
      return std::string(kCsi) + to_string(32 + c) + ";" + to_string(col) + ";" + to_string(row) + "M";
    }
    case XtermMouseEncoding::Default: {
      if (col < 1 || row < 1 || col > 223 || row > 223) return {};
      const int c = release ? (kXtermButtonRelease | (code & kModifierBits)) : code;
      std::string s = std::string(kCsi) + "M";
      s += char(32 + c);
      s += char(32 + col);
      s += char(32 + row);
      return s;
    }
  }
  return {};
}
