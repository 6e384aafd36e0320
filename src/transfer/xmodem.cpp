// SPDX-License-Identifier: MIT
#include "transfer/xmodem.h"

#include <cerrno>
#include <fstream>

#include "serial/clock.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "transfer/paste.h"

namespace xm {
uint8_t Checksum(std::string_view data) {
  uint8_t sum = 0;
  for (char c : data) sum = uint8_t(sum + uint8_t(c));
  return sum;
}

std::string BuildFrame(uint8_t number, std::string_view data128) {
  std::string f;
  f.reserve(kFrameSize);
  f.push_back(char(SOH));
  f.push_back(char(number));
  f.push_back(char(255 - number));
  f.append(data128.substr(0, kBlockSize));
  f.resize(kFrameSize - 1, '\0');
  // The sum of all bytes before it equals the sum of the data bytes, since
  // SOH + number + (255 - number) is 256.
  f.push_back(char(Checksum(f)));
  return f;
}
}  // namespace xm

using namespace xm;

namespace {
// The system's reason for a failed file call, as a line of the message.
std::string FileReason(int err) { return err != 0 ? "      " + ReasonText(err) + "      \r" : std::string(); }
}  // namespace

Xmodem::Xmodem(TermState& st, Link& link) : st_(st), link_(link) {}

void Xmodem::ShowXferStatus(std::string_view text) {
  // Each status text goes back to the start of its line when done. One
  // shorter than the last is padded with spaces, so that no character of the
  // last is left standing after it ("  failed" over "  wait...").
  std::string padded(text);
  if (!padded.empty() && padded.back() == '\r') {
    const size_t shown = padded.size() - 1;
    if (shown < statusWidth_) padded.insert(shown, statusWidth_ - shown, ' ');
    statusWidth_ = padded.size() - 1;
  }
  if (showStatus) showStatus(padded);
}

bool Xmodem::Send(std::string_view bytes) { return link_.QueueTxOrCount(bytes); }

void Xmodem::RunTransfer() {
  st_.XmAnyFlag = false;
  XmCancel = false;
  if (st_.XmRecvFlag) {
    XmSend();
    st_.XmRecvFlag = false;
  }
  if (st_.XmSendFlag) {
    XmReceive();
    st_.XmSendFlag = false;
  }
}

uint8_t Xmodem::AwaitReply() {
  const uint64_t start = TickMs();
  for (;;) {
    const int64_t left = kReplyMs - ElapsedMs(start);
    if (left < 0) return 0;
    uint8_t b = 0;
    if (!link_.ReadRxByte(b, left)) return 0;
    if (b == ACK || b == NAK) return b;
  }
}

void Xmodem::PurgeLine() {
  // Drop the rest of a damaged block: read until the line has been quiet
  // for a moment, but never longer than one reply time.
  const uint64_t start = TickMs();
  uint8_t b = 0;
  while (ElapsedMs(start) <= kReplyMs && link_.ReadRxByte(b, kPurgeQuietMs)) {
  }
}

XmResult Xmodem::XmSend() {
  statusWidth_ = 0;
  // Opening handshake: the board answers CAN with ACK.
  link_.DiscardRx();
  Send(std::string_view("\x18", 1));
  if (!link_.WaitRxByte(ACK, kReplyMs)) return XmResult::Stopped;

  const std::string path = chooseSendFile ? chooseSendFile() : std::string();
  if (path.empty()) return XmResult::Stopped;

  std::string text;
  errno = 0;
  if (!ReadTextLines(path, text)) {
    const int err = errno;
    text.clear();
    if (showMessage)
      showMessage("\r      Exception reading from file " + path + "      " + "\r" + FileReason(err));
  }
  PreparePaste(text, false, true);
  if (text.empty()) return XmResult::Stopped;

  link_.DiscardRx();
  Send(kReceiveCommand);
  bool failed = !link_.WaitRxByte(NAK, kReplyMs);
  bool gaveUp = false;

  uint8_t number = 0;
  size_t pos = 0;
  while (pos < text.size() && !failed && !XmCancel) {
    number = uint8_t(number + 1);
    ShowXferStatus("  " + std::to_string(text.size() - pos) + " \r");
    const std::string frame = BuildFrame(number, std::string_view(text).substr(pos, kBlockSize));
    pos += kBlockSize;
    for (int tries = 1;; ++tries) {
      Send(frame);
      const uint8_t reply = AwaitReply();
      if (reply == ACK) break;
      if (reply == 0) {  // no answer at all
        failed = true;
        break;
      }
      if (tries >= kMaxTries) {  // NAKed every time
        failed = true;
        gaveUp = true;
        break;
      }
    }
  }

  ShowXferStatus(kWaitText);
  if (!failed) {
    Send(XmCancel ? std::string_view("\x18", 1) : std::string_view("\x04", 1));
    return XmCancel ? XmResult::Cancelled : XmResult::Completed;
  }
  // After a silent line nothing more is sent; a board that kept refusing
  // the block is told that the transfer is off.
  if (gaveUp) Send(std::string_view("\x18", 1));
  ShowXferStatus(kFailedText);
  return XmResult::Failed;
}

XmResult Xmodem::XmReceive() {
  statusWidth_ = 0;
  std::string text;
  link_.DiscardRx();
  Send(std::string_view("\x15", 1));

  uint8_t expected = 1;
  int badTries = 0;
  auto fail = [&] {
    ShowXferStatus(kFailedText);
    return XmResult::Failed;
  };

  for (;;) {
    uint8_t b = 0;
    if (!link_.ReadRxByte(b, kReplyMs)) return fail();

    if (b == SOH) {
      std::string frame(kFrameSize, '\0');
      frame[0] = char(SOH);
      for (int i = 1; i < kFrameSize; ++i) {
        if (!link_.ReadRxByte(b, kByteMs)) return fail();
        frame[size_t(i)] = char(b);
      }
      if (XmCancel) {
        Send(std::string_view("\x18", 1));
        ShowXferStatus(kClearText);
        return XmResult::Cancelled;
      }
      const uint8_t number = uint8_t(frame[1]);
      const uint8_t complement = uint8_t(frame[2]);
      const std::string_view data = std::string_view(frame).substr(3, kBlockSize);
      const bool intact = uint8_t(number + complement) == 255 &&
                          Checksum(data) == uint8_t(frame[kFrameSize - 1]);
      if (!intact) {
        if (++badTries >= kMaxTries) {
          Send(std::string_view("\x18", 1));
          return fail();
        }
        PurgeLine();
        Send(std::string_view("\x15", 1));
        continue;
      }
      if (number == expected) {
        Send(std::string_view("\x06", 1));
        text.append(data);
        expected = uint8_t(expected + 1);
        badTries = 0;
        ShowXferStatus("  " + std::to_string(text.size()) + "\r");
      } else if (number == uint8_t(expected - 1)) {
        // Our ACK got lost and the board sent the block again: it is
        // acknowledged, but kept only once.
        Send(std::string_view("\x06", 1));
      } else {
        // A block from elsewhere in the file: the two sides are out of step.
        Send(std::string_view("\x18", 1));
        return fail();
      }
    } else if (b == EOT) {
      Send(std::string_view("\x06", 1));
      ShowXferStatus(kClearText);
      return SaveReceived(std::move(text));
    }
    // Anything else between blocks is line noise and is skipped.
  }
}

XmResult Xmodem::SaveReceived(std::string text) {
  // The board pads the last block with NUL bytes; the file gets a line end.
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text.append("\r\n");

  const std::string path = chooseSaveFile ? chooseSaveFile() : std::string();
  if (path.empty()) return XmResult::Completed;
  errno = 0;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(text.data(), std::streamsize(text.size()));
  if (f) f.close();
  if (!f) {
    const int err = errno;
    if (showMessage) showMessage("\r      Exception writing to file " + path + "      " + "\r" + FileReason(err));
  }
  return XmResult::Completed;
}
