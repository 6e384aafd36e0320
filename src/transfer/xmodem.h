// SPDX-License-Identifier: MIT
#pragma once
// The board's own XMODEM transfers: 128-byte blocks and the 8-bit
// arithmetic checksum. The board announces a transfer ("XMODEM RECEIVE\r\n":
// it will take a file, "XMODEM SEND\r\n": it will send one); the receive pump
// raises XmRecvFlag or XmSendFlag and leaves RxRing alone, and the next
// transfer tick starts the transfer with Start().
//
// The transfer is a state machine with no loop of its own, like the menu's
// transfers (transfer/file_transfer.h): its owner hands it every received
// byte with Feed() while it owns the line, steps it when NextStepAt() is due
// (its time-outs, output the ring could not take yet), and answers its two
// dialog requests (askSendFile, askSaveFile) with SendFileChosen() and
// SaveFileChosen() whenever the user has chosen. Time comes in from the
// caller. Nothing waits.
//
// Both sides check what they get: the receiver verifies SOH, the block
// number against its complement and the number it expects, and the
// checksum; a bad block is answered with NAK and received again (up to 10
// tries), a repeated previous block is acknowledged but stored once. The
// sender sends a block again on NAK (up to 10 tries).
//
// Ending early on our side once the protocol has begun — a time-out, the
// gap inside a block, too many bad tries, Ctrl+C (XmCancel), Cancel() for a
// closed window, a reset or a disconnect — sends CAN CAN and swallows what
// the board still sends for up to a second (OwnsLine() stays true). A failed
// transfer says so on the screen ("  failed\r", padded over what the last
// status text left) and saves nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/term_state.h"
#include "transfer/line_output.h"
#include "transfer/xmodem_bytes.h"

class Link;

namespace xm {
inline constexpr int kBlockSize = 128;
inline constexpr int kFrameSize = 132;       // SOH, number, complement, data, checksum
inline constexpr int64_t kReplyMs = 3000;    // an awaited reply, a block's first byte
inline constexpr int64_t kByteMs = 50;       // between the bytes inside a block
inline constexpr int64_t kPurgeQuietMs = 100;  // line quiet after a bad block
inline constexpr int64_t kDrainMs = 1000;    // swallowing after an early end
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
  None,       // still running (or never started)
  Completed,  // file sent and EOT queued, or file received (saved if chosen)
  Stopped,    // ended quietly: no answer to the opening CAN, no file, empty text
  Cancelled,  // Ctrl+C, or Cancel(): CAN CAN sent
  Failed,     // a time-out or too many bad tries: "  failed\r" shown
};

class Xmodem {
 public:
  Xmodem(TermState& st, Link& link);
  Xmodem(const Xmodem&) = delete;
  Xmodem& operator=(const Xmodem&) = delete;

  // The window's dialogs and screen, as hooks. The two dialog requests are
  // answered later (or at once) with SendFileChosen / SaveFileChosen; ""
  // when the user cancelled.
  std::function<void()> askSendFile;  // the load dialog
  std::function<void()> askSaveFile;  // the save dialog
  std::function<void(const std::string&)> showMessage;  // modal box, "\r" breaks
  std::function<void(std::string_view)> showStatus;     // ShowXferStatus: Screen::EmitText

  // Set by the keyboard handler on Ctrl+C, cleared when a transfer starts;
  // looked at on every Feed and Step.
  bool XmCancel = false;

  // The transfer timer's XMODEM branch, taken when XmAnyFlag is set: clears
  // XmAnyFlag and XmCancel and starts sending (XmRecvFlag) or receiving
  // (XmSendFlag). The flag stays set until the transfer has ended.
  void Start(uint64_t now);
  void Feed(const uint8_t* data, size_t n, uint64_t now);
  void Step(uint64_t now);
  // When Step() is due next (0 when nothing is).
  uint64_t NextStepAt() const;
  void SendFileChosen(const std::string& path, uint64_t now);
  void SaveFileChosen(const std::string& path, uint64_t now);
  // End early from outside (window closed, reset, disconnect): CAN CAN once
  // the protocol has begun, nothing saved, "  failed" on the screen.
  void Cancel(uint64_t now);

  // A transfer runs (a dialog may be open for it).
  bool Active() const { return state_ != State::Idle && state_ != State::Drain; }
  // Still taking the line's bytes: running, or swallowing after an early end.
  bool OwnsLine() const { return state_ != State::Idle || out_.Pending(); }
  // A dialog request is open: SendFileChosen or SaveFileChosen is awaited.
  bool AwaitingFile() const { return state_ == State::ChooseSendFile || state_ == State::ChooseSaveFile; }
  // How the last transfer ended (None while one runs).
  XmResult Result() const { return result_; }

 private:
  enum class State {
    Idle,
    // the board receives: we send
    SendOpenAck,     // CAN is out: the board's ACK
    ChooseSendFile,  // the load dialog is open
    SendAwaitNak,    // the command is out: the board's NAK
    SendAwaitReply,  // a block is out: ACK or NAK
    // the board sends: we receive
    RecvHeader,      // SOH or EOT
    RecvBlock,       // the bytes of a block
    RecvPurge,       // a bad block: wait for a quiet line, then NAK
    ChooseSaveFile,  // the save dialog is open
    Drain,           // ended early: swallow what still comes
  };

  void ShowXferStatus(std::string_view text);
  void Arm(uint64_t now, int64_t ms) { deadline_ = now + uint64_t(ms) + 1; }  // passed when more than ms
  void SendByte(uint8_t b, uint64_t now);
  void RecvByte(uint8_t b, uint64_t now);
  void SendNextBlock(uint64_t now);
  void BlockComplete(uint64_t now);
  void Timeout(uint64_t now);
  void CheckCancel(uint64_t now);
  // The end of a transfer: flags cleared; after an early end the line is
  // swallowed for a while.
  void End(XmResult r, uint64_t now);
  void EndEarly(XmResult r, std::string_view text, uint64_t now);
  void Save(const std::string& path);

  TermState& st_;
  Link& link_;
  xm::LineOutput out_;
  State state_ = State::Idle;
  XmResult result_ = XmResult::None;
  bool sending_ = false;
  bool inFeed_ = false;
  bool skipFed_ = false;  // the rest of the bytes being fed were discarded
  uint64_t deadline_ = 0;
  uint64_t lastNow_ = 0;
  int recancels_ = 0;  // CAN CAN sent again while swallowing
  static constexpr int kMaxRecancels = 3;
  // The length of the last status text of this transfer, before its CR.
  size_t statusWidth_ = 0;

  // sending
  std::string text_;  // the prepared text; received text while receiving
  size_t pos_ = 0;
  uint8_t number_ = 0;
  std::string frame_;
  int tries_ = 0;

  // receiving
  std::string block_;
  uint8_t expected_ = 1;
  int badTries_ = 0;
  uint64_t purgeStart_ = 0;
};
