// SPDX-License-Identifier: MIT
#pragma once
// A fresh terminal for the keyboard, hotkey and mouse tests: state, link,
// text layer and a host that records what the input logic asked of the
// window and the other modules.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/screen.h"
#include "engine/term_state.h"
#include "input/input_handler.h"
#include "serial/link.h"

struct RecordingHost : InputHost {
  std::vector<std::string> calls;
  uint64_t now = 100000;
  bool copyView = false;
  bool xmCancel = false;
  bool modalOpen = false;
  bool modalOpenDuringInput = false;
  std::optional<std::string> inputText;  // what the user types in the input box; nullopt = cancel
  bool logFileName = false;
  bool doubleBuffering = false;
  uint64_t openTime = 0, pasteStart = 0, pasteLast = 0;
  std::vector<std::string> messages;
  std::string bellCaption;

  uint64_t Now() override { return now; }
  bool CopyViewVisible() override { return copyView; }
  void CloseCopyView() override { calls.push_back("CloseCopyView"); }
  void SetXmCancel() override { xmCancel = true; }
  void EscapeCommFunction(int func) override { calls.push_back("EscapeCommFunction " + std::to_string(func)); }
  void ClosePort() override { calls.push_back("ClosePort"); }
  void Connect() override { calls.push_back("Connect"); }
  uint64_t OpenTime() override { return openTime; }
  void SetModalOpen(bool open) override { modalOpen = open; }
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt) override {
    calls.push_back("InputBox " + caption);
    modalOpenDuringInput = modalOpen;
    return inputText;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ClearGraphicsLayer() override { calls.push_back("ClearGraphicsLayer"); }
  void ResetTerminal(int level) override { calls.push_back("ResetTerminal " + std::to_string(level)); }
  void StopLog() override { calls.push_back("StopLog"); }
  bool HasLogFileName() override { return logFileName; }
  void ResumeLog() override { calls.push_back("ResumeLog"); }
  void StartPasteFromClipboard() override { calls.push_back("StartPaste"); }
  void CancelPaste() override { calls.push_back("CancelPaste"); }
  uint64_t PasteStartTime() override { return pasteStart; }
  uint64_t PasteLastTime() override { return pasteLast; }
  void PopupMenuAtPointer() override { calls.push_back("PopupMenu"); }
  bool ToggleDoubleBuffering() override {
    doubleBuffering = !doubleBuffering;
    return doubleBuffering;
  }
  void ShowBellVolume(const std::string& caption) override { bellCaption = caption; }
  void SaveScreenPicture() override { calls.push_back("SaveScreenPicture"); }
  void CopyScreenPicture() override { calls.push_back("CopyScreenPicture"); }
};

// A key event's stroke as the window hands it over (the window makes it from
// its toolkit's event, ui/key_event.*).
inline KeyStroke Stroke(int code, Mods mods = ModNone, std::u16string text = {}, bool autoRepeat = false,
                        bool keypad = false) {
  KeyStroke k;
  k.code = code;
  k.mods = mods;
  k.text = std::move(text);
  k.autoRepeat = autoRepeat;
  k.keypad = keypad;
  return k;
}

// Cells of 8 x 16 pixels.
struct InputRig {
  TermState st;
  std::unique_ptr<Link> link = std::make_unique<Link>();
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
  RecordingHost host;
  InputHandler in{st, *link, screen, host};

  InputRig() { screen.setFontMetrics("monospace", 8, 16); }

  void online() { link->ConnState = LinkState::Online; }
  void offline() { link->ConnState = LinkState::Offline; }

  // Everything queued for sending since the last call.
  std::string sent() {
    std::string out;
    uint8_t buf[256];
    for (;;) {
      int32_t n = link->PeekTx(buf, 256);
      if (n == 0) break;
      out.append(reinterpret_cast<char*>(buf), size_t(n));
      link->ConsumeTx(n);
    }
    return out;
  }

  // Row `row` of TextGrid without its trailing blanks.
  std::string shown(int row = 1) {
    std::string r = screen.gridRow(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }

  // One whole key stroke as the window delivers it: key-down, then the
  // character unless the key was swallowed, then the release.
  void stroke(int vk, Mods mods, int ch = -1) {
    const bool swallowed = in.keyDown(vk, mods);
    if (!swallowed && ch >= 0) in.keyPress(uint8_t(ch));
    in.keyUp(vk, mods);
  }
};
