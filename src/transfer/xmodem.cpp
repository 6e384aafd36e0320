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

Xmodem::Xmodem(TermState& st, Link& link) : st_(st), link_(link), out_(link) {}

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

namespace {
constexpr std::string_view kCanCan("\x18\x18", 2);
}  // namespace

void Xmodem::Start(uint64_t now) {
  st_.XmAnyFlag = false;
  XmCancel = false;
  if (Active()) return;
  result_ = XmResult::None;
  statusWidth_ = 0;
  lastNow_ = now;
  deadline_ = 0;
  out_.Clear();
  text_.clear();
  if (st_.XmRecvFlag) {
    // The board receives. Opening handshake: it answers CAN with ACK.
    sending_ = true;
    link_.DiscardRx();
    out_.Out(CAN);
    state_ = State::SendOpenAck;
    Arm(now, kReplyMs);
  } else if (st_.XmSendFlag) {
    // The board sends: NAK asks for the first block.
    sending_ = false;
    expected_ = 1;
    badTries_ = 0;
    link_.DiscardRx();
    out_.Out(NAK);
    state_ = State::RecvHeader;
    Arm(now, kReplyMs);
  }
}

void Xmodem::Feed(const uint8_t* data, size_t n, uint64_t now) {
  lastNow_ = now;
  inFeed_ = true;
  skipFed_ = false;
  for (size_t i = 0; i < n; ++i) {
    CheckCancel(now);
    if (skipFed_) break;
    switch (state_) {
      case State::SendOpenAck:
      case State::SendAwaitNak:
      case State::SendAwaitReply:
        SendByte(data[i], now);
        break;
      case State::RecvHeader:
      case State::RecvBlock:
      case State::RecvPurge:
        RecvByte(data[i], now);
        break;
      case State::Drain:
        // Swallowed. A receiver that still answers (its ACK of the block
        // that went out just before the CANs, which it may have dropped
        // with the rest of its input) is told once more.
        if (sending_ && (data[i] == ACK || data[i] == NAK) && recancels_ < kMaxRecancels) {
          ++recancels_;
          out_.Out(kCanCan);
        }
        break;
      default:
        // A dialog is open (the board waits for us): the byte goes nowhere.
        break;
    }
  }
  CheckCancel(now);
  inFeed_ = false;
  out_.Flush();
}

void Xmodem::Step(uint64_t now) {
  lastNow_ = now;
  out_.Flush();
  CheckCancel(now);
  if (deadline_ == 0 || now < deadline_) return;
  deadline_ = 0;
  Timeout(now);
  out_.Flush();
}

uint64_t Xmodem::NextStepAt() const {
  if (!OwnsLine()) return 0;
  uint64_t at = deadline_;
  const uint64_t retry = out_.RetryAt(lastNow_);
  if (retry != 0 && (at == 0 || retry < at)) at = retry;
  return at;
}

void Xmodem::Timeout(uint64_t now) {
  switch (state_) {
    case State::SendOpenAck:
      // No answer to the opening CAN: nothing has begun; ends quietly.
      End(XmResult::Stopped, now);
      break;
    case State::SendAwaitNak:
    case State::SendAwaitReply:
      ShowXferStatus(kWaitText);
      EndEarly(XmResult::Failed, kFailedText, now);
      break;
    case State::RecvHeader:
    case State::RecvBlock:
      EndEarly(XmResult::Failed, kFailedText, now);
      break;
    case State::RecvPurge:
      // The rest of the damaged block has passed: ask for it again.
      out_.Out(NAK);
      state_ = State::RecvHeader;
      Arm(now, kReplyMs);
      break;
    case State::Drain:
      state_ = State::Idle;
      break;
    default:
      break;
  }
}

void Xmodem::CheckCancel(uint64_t now) {
  if (!XmCancel) return;
  switch (state_) {
    case State::Idle:
    case State::Drain:
    case State::ChooseSendFile:
    case State::ChooseSaveFile:
      return;
    default:
      break;
  }
  XmCancel = false;
  if (sending_) {
    ShowXferStatus(kWaitText);
    EndEarly(XmResult::Cancelled, std::string_view(), now);
  } else {
    EndEarly(XmResult::Cancelled, kClearText, now);
  }
}

void Xmodem::Cancel(uint64_t now) {
  if (!Active()) return;
  lastNow_ = now;
  if (state_ == State::ChooseSendFile) {
    // The board was never told to start: nothing to cancel on the line.
    End(XmResult::Cancelled, now);
    return;
  }
  if (state_ == State::ChooseSaveFile) {
    // The file came completely; only the saving is given up.
    End(XmResult::Cancelled, now);
    return;
  }
  EndEarly(XmResult::Cancelled, kFailedText, now);
  out_.Flush();
}

void Xmodem::End(XmResult r, uint64_t now) {
  (void)now;
  result_ = r;
  state_ = State::Idle;
  deadline_ = 0;
  text_.clear();
  block_.clear();
  st_.XmRecvFlag = false;
  st_.XmSendFlag = false;
}

void Xmodem::EndEarly(XmResult r, std::string_view text, uint64_t now) {
  // After the block under way, if any: CAN CAN inside a block would be
  // taken for its data. A line already gone gets nothing: the bytes would
  // wait for the next device.
  if (link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) out_.Out(kCanCan);
  recancels_ = 0;
  if (!text.empty()) ShowXferStatus(text);
  End(r, now);
  state_ = State::Drain;
  Arm(now, kDrainMs);
}

// --- the board receives: we send ----------------------------------------------

void Xmodem::SendByte(uint8_t b, uint64_t now) {
  switch (state_) {
    case State::SendOpenAck:
      // Every other byte is read and dropped while the ACK is awaited.
      if (b != ACK) return;
      state_ = State::ChooseSendFile;
      deadline_ = 0;
      if (askSendFile)
        askSendFile();
      else
        SendFileChosen(std::string(), now);
      return;
    case State::SendAwaitNak:
      if (b != NAK) return;
      pos_ = 0;
      number_ = 0;
      SendNextBlock(now);
      return;
    case State::SendAwaitReply:
      // Line noise, an echo: skipped. The wait runs from the block's start.
      if (b == ACK) {
        SendNextBlock(now);
      } else if (b == NAK) {
        if (tries_ >= kMaxTries) {
          // The board kept refusing the block.
          ShowXferStatus(kWaitText);
          EndEarly(XmResult::Failed, kFailedText, now);
          return;
        }
        ++tries_;
        out_.Out(frame_);
        Arm(now, kReplyMs);
      }
      return;
    default:
      return;
  }
}

void Xmodem::SendFileChosen(const std::string& path, uint64_t now) {
  if (state_ != State::ChooseSendFile) return;
  lastNow_ = now;
  if (path.empty()) {
    End(XmResult::Stopped, now);
    return;
  }
  std::string text;
  errno = 0;
  if (!ReadTextLines(path, text)) {
    const int err = errno;
    text.clear();
    if (showMessage)
      showMessage("\r      Exception reading from file " + path + "      " + "\r" + FileReason(err));
  }
  PreparePaste(text, false, true);
  if (text.empty()) {
    End(XmResult::Stopped, now);
    return;
  }
  text_ = std::move(text);
  // What the board said meanwhile is not its answer.
  if (inFeed_)
    skipFed_ = true;
  else
    link_.DiscardRx();
  out_.Out(kReceiveCommand);
  state_ = State::SendAwaitNak;
  Arm(now, kReplyMs);
  if (!inFeed_) out_.Flush();
}

void Xmodem::SendNextBlock(uint64_t now) {
  if (pos_ >= text_.size()) {
    ShowXferStatus(kWaitText);
    out_.Out(EOT);  // no reply to it is awaited
    End(XmResult::Completed, now);
    return;
  }
  number_ = uint8_t(number_ + 1);
  ShowXferStatus("  " + std::to_string(text_.size() - pos_) + " \r");
  frame_ = BuildFrame(number_, std::string_view(text_).substr(pos_, kBlockSize));
  pos_ += kBlockSize;
  tries_ = 1;
  out_.Out(frame_);
  state_ = State::SendAwaitReply;
  Arm(now, kReplyMs);
}

// --- the board sends: we receive ----------------------------------------------

void Xmodem::RecvByte(uint8_t b, uint64_t now) {
  switch (state_) {
    case State::RecvHeader:
      if (b == SOH) {
        block_.assign(1, char(SOH));
        state_ = State::RecvBlock;
        Arm(now, kByteMs);
      } else if (b == EOT) {
        out_.Out(ACK);
        ShowXferStatus(kClearText);
        // The board pads the last block with NUL bytes; the file gets a
        // line end.
        while (!text_.empty() && text_.back() == '\0') text_.pop_back();
        if (text_.size() < 2 || text_.compare(text_.size() - 2, 2, "\r\n") != 0) text_.append("\r\n");
        state_ = State::ChooseSaveFile;
        deadline_ = 0;
        if (askSaveFile)
          askSaveFile();
        else
          SaveFileChosen(std::string(), now);
      } else {
        // Anything else between blocks is line noise and is skipped; the
        // wait for the next block starts again.
        Arm(now, kReplyMs);
      }
      return;
    case State::RecvBlock:
      block_.push_back(char(b));
      Arm(now, kByteMs);
      if (block_.size() == size_t(kFrameSize)) BlockComplete(now);
      return;
    case State::RecvPurge:
      // Drop the rest of a damaged block: until the line has been quiet for
      // a moment, but never longer than one reply time.
      if (now - purgeStart_ > uint64_t(kReplyMs)) {
        out_.Out(NAK);
        state_ = State::RecvHeader;
        Arm(now, kReplyMs);
        return;
      }
      Arm(now, kPurgeQuietMs);
      return;
    default:
      return;
  }
}

void Xmodem::BlockComplete(uint64_t now) {
  const std::string& frame = block_;  // whole: kFrameSize bytes
  const uint8_t number = uint8_t(frame[1]);
  const uint8_t complement = uint8_t(frame[2]);
  const std::string_view data = std::string_view(frame).substr(3, kBlockSize);
  const bool intact = uint8_t(number + complement) == 255 && Checksum(data) == uint8_t(frame[kFrameSize - 1]);
  if (!intact) {
    if (++badTries_ >= kMaxTries) {
      EndEarly(XmResult::Failed, kFailedText, now);
      return;
    }
    state_ = State::RecvPurge;
    purgeStart_ = now;
    Arm(now, kPurgeQuietMs);
    return;
  }
  state_ = State::RecvHeader;
  Arm(now, kReplyMs);
  if (number == expected_) {
    out_.Out(ACK);
    text_.append(data);
    expected_ = uint8_t(expected_ + 1);
    badTries_ = 0;
    ShowXferStatus("  " + std::to_string(text_.size()) + "\r");
  } else if (number == uint8_t(expected_ - 1)) {
    // Our ACK got lost and the board sent the block again: it is
    // acknowledged, but kept only once.
    out_.Out(ACK);
  } else {
    // A block from elsewhere in the file: the two sides are out of step.
    EndEarly(XmResult::Failed, kFailedText, now);
  }
}

void Xmodem::SaveFileChosen(const std::string& path, uint64_t now) {
  if (state_ != State::ChooseSaveFile) return;
  lastNow_ = now;
  std::string text = std::move(text_);
  End(XmResult::Completed, now);
  if (path.empty()) return;
  errno = 0;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(text.data(), std::streamsize(text.size()));
  if (f) f.close();
  if (!f) {
    const int err = errno;
    if (showMessage) showMessage("\r      Exception writing to file " + path + "      " + "\r" + FileReason(err));
  }
}
