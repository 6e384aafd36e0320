// SPDX-License-Identifier: MIT
// Key strokes to bytes: key-down for the editing and cursor keys, the
// character event for what is typed, key-up for the function keys and the
// hotkeys (hotkeys.cpp).

#include <cstdio>

#include "input/input_handler.h"
#include "engine/unicode.h"
#include "engine/xterm_screen.h"
#include "input/xterm_keys.h"

InputHandler::InputHandler(TermState& st, Link& link, Screen& screen, InputHost& host)
    : st_(st), link_(link), screen_(screen), host_(host) {}

InputHandler::InputHandler(TermState& st, Link& link, Screen& screen, InputHost& host, const Emulation& emulation,
                           const XtermInputModes& xtermModes)
    : st_(st), link_(link), screen_(screen), host_(host), emulation_(&emulation), xtermModes_(&xtermModes) {}

bool InputHandler::xterm() const { return emulation_ && *emulation_ == Emulation::Xterm; }

namespace {

bool isLetterKey(int code) { return code >= vk::KeyA && code <= vk::KeyZ; }
bool isDigitKey(int code) { return code >= vk::Key0 && code <= vk::Key9; }

// Whether one UTF-16 unit is a letter: exact for Latin-1; beyond it every
// unit counts but the symbol and punctuation blocks (general punctuation to
// miscellaneous symbols, CJK punctuation), surrogates, private use and the
// specials at the end of the plane.
bool isLetterUnit(char16_t u) {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  if (u < 0x100) return u == 0xAA || u == 0xB5 || u == 0xBA || (u >= 0xC0 && u != 0xD7 && u != 0xF7);
  if (u >= 0x2000 && u <= 0x2BFF) return false;
  if (u >= 0x3000 && u <= 0x303F) return false;
  if (u >= 0xD800 && u <= 0xF8FF) return false;
  return u < 0xFE00;
}

// The characters of one key stroke as single bytes. The window system gives
// Ctrl+letter as its control character on most platforms; where it gives the
// letter (or nothing), the control character is made here, and the named
// keys without text get the characters the terminal expects of them.
std::string strokeChars(int code, Mods mods, std::u16string_view text) {
  std::string out;
  const bool ctrlOnly = (mods & ModCtrl) && !(mods & ModAlt);
  if (ctrlOnly && isLetterKey(code) && (text.empty() || (text.size() == 1 && isLetterUnit(text[0]))))
    return std::string(1, char(code - 64));
  // Ctrl+Space is the connection toggle; X11 also hands it over as a NUL,
  // which would reach the board just before the line drops.
  if (ctrlOnly && code == vk::Space) return {};
  if (text.empty()) {
    switch (code) {
      case vk::Return: return "\r";
      case vk::Escape: return "\x1b";
      case vk::Back: return "\b";
      default: return {};
    }
  }
  // Characters beyond Latin-1 have no byte of their own and are not sent.
  // A Ctrl chord never types a printable character (Ctrl+2 is a hotkey, not
  // a "2"); some platforms hand the plain character along all the same.
  for (const char16_t u : text) {
    if (u >= 256) continue;
    if (ctrlOnly && u >= 32 && u <= 126) continue;
    out += char(u);
  }
  return out;
}

}  // namespace

bool InputHandler::keyPressEvent(const KeyStroke& key) {
  const Mods mods = key.mods;
  const int code = key.code;
  if (!key.autoRepeat && code > 0 && code < int(modsAtDown_.size())) modsAtDown_[size_t(code)] = int8_t(mods);
  if (xterm()) {
    XtermKeyDown(code, mods, key.keypad, key.text);
    return true;
  }
  if (keyDown(code, mods)) return true;
  for (char c : strokeChars(code, mods, key.text)) keyPress(uint8_t(c));
  return false;
}

void InputHandler::composedText(std::u16string_view text) {
  if (xterm()) {
    if (host_.CopyViewVisible()) return;
    std::string s;
    for (char32_t c : DecodeUtf16(text)) AppendUtf8(s, c);  // a lone surrogate as U+FFFD
    XtermSend(s);
    return;
  }
  // The bytes are Latin-1: a character without a byte of its own is a "?".
  for (const char16_t u : text) keyPress(u < 256 ? uint8_t(u) : uint8_t('?'));
}

void InputHandler::keyReleaseEvent(const KeyStroke& key) {
  const int code = key.code;
  const bool autoRepeat = key.autoRepeat;
  // The chord is the one held when the key went down: a fast typist lets go
  // of Alt or Ctrl before the letter.
  Mods mods = key.mods;
  if (code > 0 && code < int(modsAtDown_.size()) && modsAtDown_[size_t(code)] >= 0) {
    mods = Mods(modsAtDown_[size_t(code)]);
    if (!autoRepeat) modsAtDown_[size_t(code)] = -1;
  }
  keyUp(code, mods, autoRepeat);
}

bool InputHandler::keyDown(int vkCode, Mods mods) {
  int key = vkCode;
  FormKeyDown(key, mods);
  return key == 0 && vkCode != 0;
}

void InputHandler::keyPress(uint8_t ch) { FormKeyPress(ch); }

void InputHandler::keyUp(int vkCode, Mods mods, bool autoRepeat) {
  // A held key comes as release/press pairs: the function keys and
  // hotkeys act once, on the real release.
  if (autoRepeat) return;
  FormKeyUp(vkCode, mods);
}

void InputHandler::FormKeyDown(int& key, Mods mods) {
  st_.LastKeyTime = host_.Now();
  if (host_.CopyViewVisible()) return;
  const bool alt = mods & ModAlt;
  const bool ctrl = mods & ModCtrl;
  std::string s;

  if (!alt) {
    s = KeyDownText(key);
    switch (key) {
      case vk::Tab: st_.LastKey = 9; break;
      case vk::Delete: st_.LastKey = 127; break;
      case vk::F10:     // sent on release
      case vk::Scroll:  // toggles the hold on release
        key = 0;
        break;
      default: break;
    }
  }
  if (key == vk::Return && alt) {
    s = "\r\n";
    st_.LastKey = kLastKeyCrLf;
  } else if (key == vk::Return && ctrl) {
    s = "\n";
    st_.LastKey = 10;
  } else if (key == vk::Return && st_.EnterSends != kEnterSendsCr) {
    // Enter as the user chose it; CR is left to the typed character.
    s = st_.EnterSends == kEnterSendsLf ? "\n" : "\r\n";
    st_.LastKey = st_.EnterSends == kEnterSendsLf ? 10 : kLastKeyCrLf;
  }
  if (key == '0' && (ctrl || alt)) {
    s = std::string(1, '\0');
    st_.LastKey = 0;
  }
  if (!s.empty()) key = 0;
  // Alt with Space, a digit or a letter never types: some are hotkeys.
  if (alt && (key == vk::Space || isDigitKey(key) || isLetterKey(key))) key = 0;
  // A hotkey chord types nothing either, although X11 gives some of them a
  // character (Ctrl+2 NUL, Ctrl+8 DEL, Alt+, a comma).
  if (IsHotkeyChord(key, mods)) key = 0;
  DeliverKeyText(s, true);
}

void InputHandler::FormKeyPress(uint8_t ch) {
  if (host_.CopyViewVisible()) return;
  st_.LastKey = ch;
  if (ch == 3) host_.SetXmCancel();  // Ctrl+C also stops a transfer
  if (st_.PastePos != 0) return;     // typing is dropped while a paste runs
  const LinkState conn = link_.ConnState.load(std::memory_order_acquire);
  if (conn == LinkState::Offline) {
    // Local echo: control characters the screen would ignore are shown as
    // "<nn>"; the ones it acts on (BEL, BS, TAB, LF, VT, FF, CR) act.
    if (ch < 7 || (ch >= 14 && ch <= 31)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02d>", ch);
      screen_.EmitText(buf);
    } else {
      screen_.EmitChar(ch);
    }
    const uint64_t now = host_.Now();
    link_.LastRxTime.store(now, std::memory_order_release);
    link_.LastTxTime.store(now, std::memory_order_release);
  } else if (conn == LinkState::Online) {
    if (!st_.XmRecvFlag && !st_.XmSendFlag) {
      const char c = char(ch);
      link_.QueueTxOrCount(std::string_view(&c, 1));
    }
  }
}

void InputHandler::FormKeyUp(int key, Mods mods) {
  st_.LastKeyTime = host_.Now();
  if (host_.CopyViewVisible()) {
    if (key == vk::Return || key == vk::Escape) host_.CloseCopyView();
    return;
  }
  const bool shift = mods & ModShift;
  const bool alt = mods & ModAlt;
  const bool ctrl = mods & ModCtrl;
  std::string s;

  if (key == vk::Scroll) st_.HoldScreen = !st_.HoldScreen;
  // xterm mode sends the function keys on key-down.
  if (!alt && !ctrl && !xterm()) {
    s = FunctionKeyText(key, shift);
    // F11 and F12 open the window in which the board's XMODEM announcement
    // is recognised, whether or not the sequence can be sent.
    if (!shift && (key == vk::F11 || key == vk::F12)) st_.XmWindowTimer = 250;
  }
  // A hotkey needs its modifier alone; the one exception copies the screen
  // picture, the shifted twin of Alt+S.
  if (alt && !ctrl && !shift) AltHotkey(key, s);
  if (alt && shift && !ctrl && key == 'S') host_.CopyScreenPicture();
  if (ctrl && !alt && !shift) CtrlHotkey(key);
  DeliverKeyText(s, false);
}

void InputHandler::DeliverKeyText(std::string_view s, bool nulSubst) {
  if (xterm()) {
    XtermSend(s.substr(0, 255));
    return;
  }
  if (st_.PastePos != 0 || s.empty()) return;
  const LinkState conn = link_.ConnState.load(std::memory_order_acquire);
  if (conn == LinkState::Offline) {
    // The screen ignores ESC, so a key sequence is shown framed: ' esc"[5~" '.
    if (s[0] == '\x1b') {
      std::string t = " esc\"";
      t += s;
      t += "\" ";
      screen_.EmitText(t);
    } else if (nulSubst && s[0] == '\0') {
      screen_.EmitText("<00>");
    } else {
      screen_.EmitText(s);
    }
  } else if (conn == LinkState::Online) {
    if (!st_.XmRecvFlag && !st_.XmSendFlag) link_.QueueTxOrCount(s.substr(0, 255));
  }
}

void InputHandler::XtermKeyDown(int code, Mods mods, bool keypad, std::u16string_view text) {
  st_.LastKeyTime = host_.Now();
  if (host_.CopyViewVisible()) return;
  // Hotkey chords act on key-up, in both emulations, and send nothing; so
  // does Scroll Lock, the hold.
  if (RunsHotkey(code, mods) || code == vk::Scroll) return;
  std::string s;
  if (const XtermKey key = XtermKeyFor(code, keypad); key != XtermKey::None) {
    s = XtermKeyBytes(key, mods, *xtermModes_);
  } else if ((mods & ModCtrl) && isLetterKey(code)) {
    // Ctrl with a letter is its control character whatever text comes with it.
    s = XtermCharBytes(char32_t(code), mods);
  } else if (text.empty()) {
    // Some platforms give Alt+letter without text.
    if (isLetterKey(code)) s = XtermCharBytes(char32_t((mods & ModShift) ? code : code + 32), mods);
  } else {
    // Shift is already in the character; a control character the window
    // system made (Ctrl+[) goes as it is, with ESC before it for Alt.
    for (char32_t c : DecodeUtf16(text)) {
      if (c < 32 || c == 127) {
        if (mods & ModAlt) s += '\x1b';
        s += char(c);
      } else {
        s += XtermCharBytes(c, mods & (ModAlt | ModCtrl));
      }
    }
  }
  if (s.empty()) return;
  // The status line's last key: the character of a one-character key.
  if (s.size() == 1 || (s.size() == 2 && s[0] == '\x1b')) st_.LastKey = uint8_t(s.back());
  if (s == "\x03") host_.SetXmCancel();  // Ctrl+C also stops a transfer
  XtermSend(s);
}

void InputHandler::XtermSend(std::string_view s) {
  if (s.empty() || st_.PastePos != 0) return;  // typing is dropped while a paste runs
  if (link_.ConnState.load(std::memory_order_acquire) != LinkState::Online || st_.XmRecvFlag || st_.XmSendFlag) return;
  // Composed text may be longer than one queued string.
  for (size_t at = 0; at < s.size(); at += size_t(Link::kMaxQueued))
    link_.QueueTxOrCount(s.substr(at, size_t(Link::kMaxQueued)));
}
