// SPDX-License-Identifier: MIT
#pragma once
// XMODEM transfers with 128-byte blocks and the 8-bit arithmetic checksum.
// The board announces a transfer ("XMODEM RECEIVE\r\n": it will take a file,
// "XMODEM SEND\r\n": it will send one); the receive pump raises XmRecvFlag or
// XmSendFlag and leaves RxRing alone, and the next transfer tick runs the whole
// transfer inside that one event. The waits pump the window's events through
// Link::pumpEvents, so the screen, the other timers and Ctrl+C (XmCancel)
// stay live.
//
// Both sides check what they get: the receiver verifies SOH, the block
// number against its complement and the number it expects, and the
// checksum; a bad block is answered with NAK and received again (up to 10
// tries), a repeated previous block is acknowledged but stored once. The
// sender sends a block again on NAK (up to 10 tries) and gives up with CAN.
// A failed transfer says so on the screen ("  failed\r", padded over what the
// last status text left) and saves nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/term_state.h"

class Link;

namespace xm {
inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;

inline constexpr int kBlockSize = 128;
inline constexpr int kFrameSize = 132;       // SOH, number, complement, data, checksum
inline constexpr int64_t kReplyMs = 3000;    // an awaited reply, a block's first byte
inline constexpr int64_t kByteMs = 50;       // between the bytes inside a block
inline constexpr int64_t kPurgeQuietMs = 100;  // line quiet after a bad block
inline constexpr int kMaxTries = 10;

// The command sent back to the board once the file is chosen.
inline constexpr std::string_view kReceiveCommand = "XMODEM RECEIVE\r";
inline constexpr std::string_view kWaitText = "  wait...\r";
inline constexpr std::string_view kFailedText = "  failed\r";
inline constexpr std::string_view kClearText = "                \r";  // 16 spaces

// The XModem LOAD dialog picks the file to send, the XModem SAVE dialog where a received one goes
// (it asks before overwriting).
inline constexpr const char* kLoadTitle = "XModem LOAD";
inline constexpr const char* kLoadFilter = "Basic Files (*.bas);;Text Files (*.txt);;All Files (*)";
inline constexpr const char* kSaveTitle = "XModem SAVE";
inline constexpr const char* kDefaultExt = "bas";

// One block: SOH, number, 255 - number, 128 data bytes, checksum.
std::string BuildFrame(uint8_t number, std::string_view data128);
uint8_t Checksum(std::string_view data);
}  // namespace xm

enum class XmResult {
  Completed,  // file sent and EOT queued, or file received (saved if chosen)
  Stopped,    // ended quietly: no answer to the opening CAN, no file, empty text
  Cancelled,  // Ctrl+C: CAN sent
  Failed,     // a time-out or too many bad tries: "  failed\r" shown
};

class Xmodem {
 public:
  Xmodem(TermState& st, Link& link);
  Xmodem(const Xmodem&) = delete;
  Xmodem& operator=(const Xmodem&) = delete;

  // The window's dialogs and screen, as hooks.
  std::function<std::string()> chooseSendFile;  // the load dialog; "" when cancelled
  std::function<std::string()> chooseSaveFile;  // the save dialog; "" when cancelled
  std::function<void(const std::string&)> showMessage;  // modal box, "\r" breaks
  std::function<void(std::string_view)> showStatus;     // ShowXferStatus: Screen::EmitText

  // Set by the keyboard handler on Ctrl+C, cleared when a transfer starts.
  bool XmCancel = false;

  // The transfer timer's XMODEM branch, taken when XmAnyFlag is set. The window stops
  // the transfer timer before the call and starts it again afterwards.
  void RunTransfer();

  // The board receives: the terminal sends a file.
  XmResult XmSend();
  // The board sends: the terminal receives a file.
  XmResult XmReceive();

 private:
  void ShowXferStatus(std::string_view text);
  bool Send(std::string_view bytes);
  // Wait for ACK or NAK; other bytes are skipped. 0 on time-out.
  uint8_t AwaitReply();
  void PurgeLine();
  XmResult SaveReceived(std::string text);

  TermState& st_;
  Link& link_;
  // The length of the last status text of this transfer, before its CR.
  size_t statusWidth_ = 0;
};
