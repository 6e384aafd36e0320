// SPDX-License-Identifier: MIT
#pragma once
// What the keyboard, hotkey and mouse logic needs from the window and from
// the other modules. The window implements it; tests pass a recording fake.
#include <cstdint>
#include <optional>
#include <string>

class InputHost {
 public:
  virtual ~InputHost() = default;

  // The millisecond tick count (TickMs in the program, a fake clock in tests).
  virtual uint64_t Now() = 0;

  // Copy view: while it is up the keys belong to the memo; Enter or Esc
  // released closes it.
  virtual bool CopyViewVisible() = 0;
  virtual void CloseCopyView() = 0;

  // A running XMODEM transfer treats this as a cancel request.
  virtual void SetXmCancel() = 0;

  // Modem lines on the open port (SETDTR 5, CLRDTR 6, SETRTS 3, CLRRTS 4);
  // failures are the host's to swallow.
  virtual void EscapeCommFunction(int func) = 0;
  // Disconnect.
  virtual void ClosePort() = 0;
  // The CONNECT command without a menu item as sender: reconnect at once to
  // the remembered port, or open the connect dialog when none is remembered.
  virtual void Connect() = 0;
  virtual uint64_t OpenTime() = 0;

  // Dialogs. Message texts use "\r" as line break, exactly as given.
  virtual void SetModalOpen(bool open) = 0;
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt) = 0;
  virtual void ShowMessage(const std::string& text) = 0;

  // Layers and reset.
  virtual void ClearGraphicsLayer() = 0;  // clear the whole layer and hide it
  virtual void ResetTerminal(int level) = 0;

  // Log file.
  virtual void StopLog() = 0;
  virtual bool HasLogFileName() = 0;  // a log file was chosen before
  virtual void ResumeLog() = 0;       // reports its own failure (error 6)

  // Paste.
  virtual void StartPasteFromClipboard() = 0;
  virtual void CancelPaste() = 0;
  virtual uint64_t PasteStartTime() = 0;
  virtual uint64_t PasteLastTime() = 0;

  // Window.
  virtual void PopupMenuAtPointer() = 0;
  virtual bool ToggleDoubleBuffering() = 0;  // returns the new state
  // Centre the bell-volume panel over the screen with this caption and keep it up 3000 ms.
  virtual void ShowBellVolume(const std::string& caption) = 0;
  // The screen as shown, as a PNG file chosen in a save dialog, or on the
  // clipboard as an image.
  virtual void SaveScreenPicture() = 0;
  virtual void CopyScreenPicture() = 0;
};
