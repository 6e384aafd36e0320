// SPDX-License-Identifier: MIT
#include "transfer/file_transfer.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "serial/link.h"

namespace xfer {

using namespace xm;

namespace {

std::string SystemReason() { return std::strerror(errno); }

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Gives the name shown for a protocol. The crc flag only changes plain XMODEM's name, and a value
// outside the enum gives "".
const char* ProtocolName(Protocol p, bool crc) {
  switch (p) {
    case Protocol::Xmodem:
      return crc ? "XMODEM-CRC" : "XMODEM";
    case Protocol::Xmodem1K:
      return "XMODEM-1K";
    case Protocol::Ymodem:
      return "YMODEM";
  }
  return "";
}

// Computes a CRC-16 bit by bit with polynomial 0x1021, starting at 0 and taking the high bit
// first. Each byte is xored into the top eight bits, then there are eight shifts, with the
// polynomial xored in whenever the bit shifted out was set. Frame and BlockComplete put the result
// on the line high byte first.
uint16_t Crc16(std::string_view data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc = uint16_t(crc ^ (uint16_t(c) << 8));
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

// Turns the name a sender gave into a single file name for the target folder. Everything up to the
// last slash or backslash goes, then a leading drive letter with its colon, and control
// characters, DEL and colons become underscores. For example, "/tmp/x\ny.txt" gives "x_y.txt" and
// "D:notes.txt" gives "notes.txt". An empty result, "." or ".." becomes "received".
std::string SafeReceivedName(std::string_view raw) {
  std::string name(raw);
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    name = name.substr(2);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "received";
  return name;
}

// Returns the base path when stat fails on it; otherwise it tries "stem (1).ext", "stem (2).ext"
// and so on until stat fails. The extension starts at the last dot, and a name with no dot or only
// a leading dot is numbered at its end. For example, "a.tar.gz" gives "a.tar (1).gz" and
// ".profile" gives ".profile (1)". An empty folder leaves the name relative to the working
// directory.
std::string FreePath(const std::string& folder, const std::string& name) {
  const std::string base = folder.empty() ? name : folder + "/" + name;
  struct stat sb;
  if (::stat(base.c_str(), &sb) != 0) return base;
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot), ext = name.substr(dot);
  for (int i = 1;; ++i) {
    const std::string candidate = (folder.empty() ? "" : folder + "/") + stem + " (" + std::to_string(i) + ")" + ext;
    if (::stat(candidate.c_str(), &sb) != 0) return candidate;
  }
}

// Writes n in decimal with a space before each group of three digits counted from the right. For
// example, 1234567 gives "1 234 567" (spaces before the digits at indexes 1 and 4), and 999 stays
// "999".
std::string GroupedNumber(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// --- TransferFiles -----------------------------------------------------------

bool TransferFiles::OpenRead(const std::string& path, uint64_t& size, int64_t& mtime, std::string& error) {
  // Closes any earlier read file first, so at most one is open.
  CloseRead();
  struct stat sb;
  // The size and mtime handed back come from this stat, not from the opened handle.
  if (::stat(path.c_str(), &sb) != 0) {
    error = path + ": " + SystemReason();
    return false;
  }
  // Directories, devices and pipes are refused before anything is opened.
  if (!S_ISREG(sb.st_mode)) {
    error = path + ": not a file";
    return false;
  }
  in_ = std::fopen(path.c_str(), "rb");
  if (!in_) {
    error = path + ": " + SystemReason();
    return false;
  }
  size = uint64_t(sb.st_size);
  mtime = int64_t(sb.st_mtime);
  return true;
}

// May return fewer than n bytes, which SendNextDataBlock loops over. It returns 0 at the end of
// the file, on an error, or when no file is open.
size_t TransferFiles::Read(char* buf, size_t n) { return in_ ? std::fread(buf, 1, n, in_) : 0; }

void TransferFiles::CloseRead() {
  if (in_) std::fclose(in_);
  in_ = nullptr;
}

// Deletes any unfinished output first. "wbx" fails when the path already exists, so no existing
// file is ever opened for writing; FreePath picks a free name beforehand.
bool TransferFiles::Create(const std::string& path, std::string& error) {
  Discard();
  out_ = std::fopen(path.c_str(), "wbx");
  if (!out_) {
    error = path + ": " + SystemReason();
    return false;
  }
  outPath_ = path;
  return true;
}

// True only when fwrite took every byte; false when no file is open. Errors held in the stdio
// buffer may only show at fclose in Finish.
bool TransferFiles::Write(const char* data, size_t n) { return out_ && std::fwrite(data, 1, n, out_) == n; }

// Closes the output, stamps its times, and moves it onto renameTo when that is given. On a failure
// the written file is removed and error names the path. With no open output it returns false and
// leaves error untouched.
bool TransferFiles::Finish(int64_t mtime, const std::string& renameTo, std::string& error) {
  if (!out_) return false;
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (!closed) {
    error = outPath_ + ": " + SystemReason();
    std::remove(outPath_.c_str());
    return false;
  }
  // An mtime of 0 means unknown, and the file then keeps the time it was written. Otherwise both
  // its access and modification times are set to mtime.
  if (mtime != 0) {
    utimbuf times{time_t(mtime), time_t(mtime)};
    ::utime(outPath_.c_str(), &times);
  }
  // The rename replaces an existing renameTo. This means XMODEM's target is only touched once the
  // whole ".part" file has been closed.
  if (!renameTo.empty()) {
    std::error_code ec;
    std::filesystem::rename(outPath_, renameTo, ec);
    if (ec) {
      error = renameTo + ": " + ec.message();
      std::remove(outPath_.c_str());
      return false;
    }
  }
  return true;
}

// Abandons the file being written: it is closed and deleted. Does nothing when no output is open.
void TransferFiles::Discard() {
  if (!out_) return;
  std::fclose(out_);
  out_ = nullptr;
  std::remove(outPath_.c_str());
}

// Any path stat succeeds on counts, directories included.
bool TransferFiles::Exists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

// --- FileTransfer ------------------------------------------------------------

FileTransfer::FileTransfer(Link& link, TransferFiles& files) : link_(link), files_(files), out_(link) {}

// A transfer destroyed mid-receive deletes its partial file and closes any file it was sending.
FileTransfer::~FileTransfer() {
  if (inFile_) files_.Discard();
  files_.CloseRead();
}

// Puts every field back to its start: Idle, CRC on, block 1 expected, and size unknown (sizeLeft_
// -1). Both Start functions call this first. A partially received file is deleted, not kept.
void FileTransfer::Reset() {
  if (inFile_) files_.Discard();
  files_.CloseRead();
  state_ = State::Idle;
  crc_ = true;
  keepPadding_ = false;
  out_.Clear();
  deadline_ = drainUntil_ = 0;
  finished_ = succeeded_ = false;
  resultText_.clear();
  progress_ = TransferProgress{};
  tries_ = 0;
  canSeen_ = false;
  eotSeen_ = false;
  paths_.clear();
  nextPath_ = 0;
  fileOpen_ = false;
  fileSize_ = 0;
  fileMtime_ = 0;
  lastFrame_.clear();
  blockNumber_ = 1;
  block0Pending_ = block0Out_ = finalBlock0_ = false;
  blockData_ = 0;
  target_.clear();
  block_.clear();
  blockLen_ = 0;
  expected_ = 1;
  asks_ = 0;
  inFile_ = wantBlock0_ = false;
  filePath_.clear();
  sizeLeft_ = -1;
  recvMtime_ = 0;
  heldBlock_.clear();
  received_.clear();
}

// Returns when Step should run next, or 0 for never. During Drain that is the drain's end,
// otherwise the reply deadline, moved earlier to the output's retry time. For example, a deadline
// of 5000 and a retry at 4200 give 4200. It is also 0 while the transfer does not own the line.
uint64_t FileTransfer::NextStepAt() const {
  if (!OwnsLine()) return 0;
  uint64_t at = state_ == State::Drain ? drainUntil_ : deadline_;
  // Output the ring could not take yet.
  const uint64_t retry = out_.RetryAt(lastNow_);
  if (retry != 0 && (at == 0 || retry < at)) at = retry;
  return at;
}

// Records the outcome only; Succeed and Fail set the state and clear the deadlines.
void FileTransfer::Finish(bool ok, const std::string& text, uint64_t now) {
  finished_ = true;
  succeeded_ = ok;
  resultText_ = text;
  (void)now;
}

// Builds the summary, for example "3 files, 12 345 bytes sent in 2.5 s". The file count appears
// only for YMODEM when it is not exactly one. The time runs from startedAt to now, in tenths of a
// second.
void FileTransfer::Succeed(uint64_t now) {
  files_.CloseRead();
  const double secs = double(now - progress_.startedAt) / 1000.0;
  char timeText[32];
  std::snprintf(timeText, sizeof timeText, "%.1f s", secs);
  std::string text;
  if (protocol_ == Protocol::Ymodem && progress_.filesDone != 1)
    text = std::to_string(progress_.filesDone) + " files, ";
  text += GroupedNumber(progress_.batchBytes) + " bytes " + (sending_ ? "sent" : "received") + " in " + timeText;
  Finish(true, text, now);
  state_ = State::Done;
  deadline_ = 0;
}

// Every failure ends here. The partial file is deleted, held padding is dropped and the read file
// is closed. The state then drains for kDrainMs, so the other side's late bytes are swallowed
// before Done.
void FileTransfer::Fail(const std::string& why, uint64_t now, bool sendCancel) {
  if (inFile_) files_.Discard();
  inFile_ = false;
  heldBlock_.clear();
  files_.CloseRead();
  // A line already gone gets nothing: the bytes would wait for the next
  // device.
  if (sendCancel && link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) {
    // After the block under way, if any: CAN CAN inside a block would be
    // taken for its data.
    Out(std::string_view("\x18\x18", 2));
  }
  Finish(false, why, now);
  // Lets Feed answer a receiver that keeps talking, up to kMaxRecancels times per failure.
  recancels_ = 0;
  state_ = State::Drain;
  drainUntil_ = now + kDrainMs;
  deadline_ = 0;
}

void FileTransfer::Cancel(const std::string& why, uint64_t now) {
  // Ignored when nothing runs or a failure is already draining, so a second cancel sends no more
  // CANs and keeps the first reason.
  if (!Active() || state_ == State::Drain) return;
  lastNow_ = now;
  Fail(why, now, true);
}

// Hands the bytes one at a time to the sender or the receiver. Once the transfer reaches Drain,
// Done or Idle, the rest of the chunk is dropped, except that a sender in Drain can still answer
// ACK, NAK or "C" with CANs. Output the handlers queued goes out once, at the end.
void FileTransfer::Feed(const uint8_t* data, size_t n, uint64_t now) {
  lastNow_ = now;
  for (size_t i = 0; i < n; ++i) {
    if (state_ == State::Drain && sending_ && recancels_ < kMaxRecancels &&
        (data[i] == ACK || data[i] == NAK || data[i] == kCrcRequest)) {
      // A receiver that still answers (it may have dropped the CANs with
      // the rest of a block) is told once more.
      ++recancels_;
      Out(std::string_view("\x18\x18", 2));
      continue;
    }
    if (state_ == State::Drain || state_ == State::Done || state_ == State::Idle) break;
    if (sending_)
      SendByte(data[i], now);
    else
      RecvByte(data[i], now);
  }
  FlushOut();
}

// The timer's entry point. It pushes out pending output, ends a due drain, and acts only once an
// armed reply deadline has passed; 0 means no deadline is armed.
void FileTransfer::Step(uint64_t now) {
  lastNow_ = now;
  FlushOut();
  if (state_ == State::Drain) {
    if (now >= drainUntil_) state_ = State::Done;
    return;
  }
  if (deadline_ == 0 || now < deadline_) return;
  deadline_ = 0;
  switch (state_) {
    case State::SendWaitStart:
      // Nothing has been sent or acknowledged yet, so the receiver never asked. Otherwise the wait
      // was for the "C" that follows block 0 or an EOT.
      if (progress_.filesDone == 0 && progress_.batchBytes == 0 && lastFrame_.empty())
        Fail("no answer from the receiver", now, true);
      else
        Resend(now);  // the "C" after block 0 or EOT: offer the last block again
      break;
    case State::SendWaitAck:
    case State::SendWaitEotAck:
      Resend(now);
      break;
    case State::SendWaitFinalAck:
      Succeed(now);  // every file went through; the receiver may just have left
      break;
    case State::RecvStart:
      // Each unanswered ask counts, and StartReceive's first ask already counts as 1. After
      // kCrcAsks asks, the receiver switches from "C" to NAK, which means plain checksums; after
      // kStartAsks it gives up.
      if (++asks_ > kStartAsks) {
        Fail("no answer from the sender", now, true);
        break;
      }
      if (asks_ > kCrcAsks) crc_ = false;
      Out(crc_ ? kCrcRequest : NAK);
      Arm(now + kAskMs);
      break;
    case State::RecvHeader:
      RecvFailure("no block came", now);
      break;
    case State::RecvBlock:
      RecvFailure("a block stopped short", now);
      break;
    // The line went quiet after a damaged block, so the receiver asks again. It sends "C" while
    // waiting for a YMODEM block 0 with CRC, and otherwise NAK, which asks for a resend.
    case State::RecvPurge:
      Out(wantBlock0_ && crc_ ? kCrcRequest : NAK);
      state_ = State::RecvHeader;
      Arm(now + kReplyMs);
      break;
    default:
      break;
  }
  FlushOut();
}

// --- sender ------------------------------------------------------------------

void FileTransfer::StartSend(Protocol p, std::vector<std::string> paths, uint64_t now) {
  // YMODEM starts with block 0 pending. XMODEM needs exactly one path, and otherwise fails without
  // CANs because nothing has been exchanged yet. An empty YMODEM list opens no file, so the first
  // answer gets the empty block 0 that ends the batch.
  Reset();
  protocol_ = p;
  sending_ = true;
  paths_ = std::move(paths);
  lastNow_ = now;
  progress_.protocol = p;
  progress_.sending = true;
  progress_.startedAt = now;
  state_ = State::SendWaitStart;
  block0Pending_ = p == Protocol::Ymodem;
  if (p != Protocol::Ymodem && paths_.size() != 1) {
    Fail("XMODEM sends one file", now, false);
    return;
  }
  if (!paths_.empty() && !OpenNextFile(now)) return;
  Arm(now + kStartWaitMs);
}

// Opens the next path in the list. Past the end it sets fileOpen_ false and returns true, which
// SendBlock0 turns into the final empty block 0. A file that cannot be opened fails the whole
// transfer, with CANs only once a frame has gone out.
bool FileTransfer::OpenNextFile(uint64_t now) {
  if (nextPath_ >= paths_.size()) {
    fileOpen_ = false;
    return true;
  }
  const std::string& path = paths_[nextPath_++];
  std::string error;
  if (!files_.OpenRead(path, fileSize_, fileMtime_, error)) {
    Fail(error, now, lastFrame_.empty() ? false : true);
    return false;
  }
  fileOpen_ = true;
  progress_.fileName = BaseName(path);
  progress_.bytesDone = 0;
  progress_.bytesTotal = int64_t(fileSize_);
  return true;
}

// A frame is SOH for 128 data bytes or STX for 1024, then the block number, 255 minus the number,
// the data, and the CRC high byte first or a one-byte sum. For example, block 3 is followed by
// 252.
std::string FileTransfer::Frame(uint8_t number, std::string_view data) const {
  std::string f;
  f.reserve(data.size() + 5);
  f += char(data.size() == 128 ? SOH : STX);
  f += char(number);
  f += char(255 - number);
  f.append(data);
  if (crc_) {
    const uint16_t c = Crc16(data);
    f += char(c >> 8);
    f += char(c & 0xFF);
  } else {
    uint8_t sum = 0;
    for (unsigned char c : data) sum = uint8_t(sum + c);
    f += char(sum);
  }
  return f;
}

// The YMODEM header holds the name, a NUL, the size in decimal, and the mtime in octal after a
// space when it is known. It is NUL-padded to 128 bytes, or to 1024 when it does not fit and CRC
// is in use. With no file open the block is empty, which marks the batch's end. blockData_ is 0,
// so its ACK adds no bytes.
void FileTransfer::SendBlock0(uint64_t now) {
  std::string info;
  if (fileOpen_) {
    info = progress_.fileName;
    info += '\0';
    char rest[64];
    if (fileMtime_ > 0)
      std::snprintf(rest, sizeof rest, "%llu %llo", static_cast<unsigned long long>(fileSize_),
                    static_cast<unsigned long long>(fileMtime_));
    else
      std::snprintf(rest, sizeof rest, "%llu", static_cast<unsigned long long>(fileSize_));
    info += rest;
  }
  const size_t len = info.size() + 1 <= 128 || !crc_ ? 128 : 1024;
  info.resize(len, '\0');
  finalBlock0_ = !fileOpen_;
  block0Out_ = true;
  lastFrame_ = Frame(0, info);
  blockData_ = 0;
  tries_ = 0;
  blockNumber_ = 0;
  Out(lastFrame_);
  state_ = finalBlock0_ ? State::SendWaitFinalAck : State::SendWaitAck;
  Arm(now + kReplyMs);
}

// Reads up to 1024 bytes when the protocol is not plain XMODEM and CRC was chosen, and 128 bytes
// otherwise. It loops because Read may return short. Zero bytes means the file is done, so EOT is
// sent instead. A short last block is padded with SUB to 128 bytes when 128 or fewer remain, else
// to 1024. For example, 300 bytes left give a 1024-byte frame with 724 SUB bytes.
void FileTransfer::SendNextDataBlock(uint64_t now) {
  const bool big = protocol_ != Protocol::Xmodem && crc_;
  buffer_.resize(1024);
  size_t n = 0;
  const size_t want = big ? 1024 : 128;
  while (n < want) {
    const size_t got = files_.Read(buffer_.data() + n, want - n);
    if (got == 0) break;
    n += got;
  }
  tries_ = 0;
  block0Out_ = false;
  if (n == 0) {
    lastFrame_ = std::string(1, char(EOT));
    blockData_ = 0;
    Out(lastFrame_);
    state_ = State::SendWaitEotAck;
    Arm(now + kReplyMs);
    return;
  }
  const size_t len = n <= 128 ? 128 : 1024;
  std::string data(buffer_.data(), n);
  data.resize(len, char(SUB));
  lastFrame_ = Frame(blockNumber_, data);
  // Counts the real bytes only, not the padding; they are added to the progress when the ACK
  // comes.
  blockData_ = n;
  Out(lastFrame_);
  state_ = State::SendWaitAck;
  Arm(now + kReplyMs);
}

// Each resend counts as a retry. tries_ restarts with every new block, and kMaxTries tries on one
// frame fail the transfer with CANs.
void FileTransfer::Resend(uint64_t now) {
  ++progress_.retries;
  if (++tries_ >= kMaxTries) {
    Fail("too many failures: the receiver does not acknowledge", now, true);
    return;
  }
  Out(lastFrame_);
  Arm(now + kReplyMs);
}

void FileTransfer::SendByte(uint8_t b, uint64_t now) {
  // Two CANs in a row cancel the transfer; a single CAN is forgotten at the next other byte.
  if (b == CAN) {
    if (canSeen_) {
      Fail("cancelled by the receiver", now, false);
      return;
    }
    canSeen_ = true;
    return;
  }
  canSeen_ = false;
  switch (state_) {
    case State::SendWaitStart:
      // Any other byte while waiting to start is taken for line noise and ignored.
      if (b != kCrcRequest && b != NAK) return;
      // The first answer picks the check; after block 0 YMODEM keeps it.
      if (lastFrame_.empty()) crc_ = b == kCrcRequest;
      if (block0Pending_) {
        block0Pending_ = false;
        SendBlock0(now);
      } else {
        SendNextDataBlock(now);
      }
      return;
    case State::SendWaitAck:
      // Bytes other than ACK and NAK are ignored here.
      if (b == ACK) {
        progress_.bytesDone += blockData_;
        progress_.batchBytes += blockData_;
        if (block0Out_) {
          // Block 0 went through: the receiver asks for the data with "C".
          blockNumber_ = 1;
          block0Out_ = false;
          state_ = State::SendWaitStart;
          tries_ = 0;
          Arm(now + kReplyMs);
          return;
        }
        ++blockNumber_;
        SendNextDataBlock(now);
      } else if (b == NAK) {
        Resend(now);
      }
      return;
    case State::SendWaitEotAck:
      // The EOT was acknowledged, so the file is done. XMODEM succeeds; YMODEM opens the next
      // path, or marks none left, then queues block 0 and waits for the receiver's "C".
      if (b == ACK) {
        ++progress_.filesDone;
        files_.CloseRead();
        fileOpen_ = false;
        if (protocol_ != Protocol::Ymodem) {
          Succeed(now);
          return;
        }
        if (!OpenNextFile(now)) return;
        block0Pending_ = true;
        tries_ = 0;
        state_ = State::SendWaitStart;
        Arm(now + kReplyMs);
      } else if (b == NAK) {
        Resend(now);
      }
      return;
    case State::SendWaitFinalAck:
      if (b == ACK)
        Succeed(now);
      else if (b == NAK)
        Resend(now);
      return;
    default:
      return;
  }
}

// --- receiver ----------------------------------------------------------------

void FileTransfer::StartReceive(Protocol p, const std::string& target, bool keepPadding, uint64_t now) {
  // The receiver speaks first: it asks with "C" at once and arms the next ask. YMODEM expects
  // block 0 first, and XMODEM shows the target's name as the file in progress.
  Reset();
  protocol_ = p;
  sending_ = false;
  target_ = target;
  keepPadding_ = keepPadding;
  lastNow_ = now;
  progress_.protocol = p;
  progress_.startedAt = now;
  if (p == Protocol::Ymodem) {
    wantBlock0_ = true;
    expected_ = 0;
  } else {
    progress_.fileName = BaseName(target);
  }
  crc_ = true;
  asks_ = 1;
  state_ = State::RecvStart;
  Out(kCrcRequest);
  Arm(now + kAskMs);
}

// Handles every receive error. It counts a retry, gives up after kMaxTries failures in a row, and
// otherwise drops the partial block. It then purges until the line has been quiet for
// kPurgeQuietMs, and Step asks again after that.
void FileTransfer::RecvFailure(const char* why, uint64_t now) {
  ++progress_.retries;
  if (++tries_ >= kMaxTries) {
    Fail(std::string("too many failures: ") + why, now, true);
    return;
  }
  block_.clear();
  state_ = State::RecvPurge;
  purgeStart_ = now;
  Arm(now + kPurgeQuietMs);
}

// The header states watch for CAN pairs, block starts and EOT. RecvBlock collects bytes up to the
// frame's length, and RecvPurge only pushes back its quiet wait.
void FileTransfer::RecvByte(uint8_t b, uint64_t now) {
  switch (state_) {
    case State::RecvStart:
    case State::RecvHeader:
      if (b == CAN) {
        if (canSeen_) {
          Fail("cancelled by the sender", now, false);
          return;
        }
        canSeen_ = true;
        return;
      }
      canSeen_ = false;
      if (b == SOH || b == STX) {
        if (state_ == State::RecvStart) state_ = State::RecvHeader;
        block_.assign(1, char(b));
        // The frame length is the start byte, number and complement plus the data and the check.
        // That gives 133 bytes for SOH with CRC, 132 for SOH with a sum, and 1029 for STX with
        // CRC.
        blockLen_ = 3 + (b == SOH ? 128 : 1024) + (crc_ ? 2 : 1);
        state_ = State::RecvBlock;
        // Every byte re-arms the byte timeout, so a block that stalls fails through Step.
        Arm(now + kByteMs);
      } else if (b == EOT && state_ == State::RecvHeader) {
        if (wantBlock0_) {  // our ACK of the last EOT was lost
          Out(ACK);
          return;
        }
        // A lone 0x04 may be a data byte of a block whose start was lost:
        // the first EOT is answered with NAK, the sender sends it again.
        if (!eotSeen_) {
          eotSeen_ = true;
          Out(NAK);
          Arm(now + kReplyMs);
          return;
        }
        tries_ = 0;
        eotSeen_ = false;
        // The size block 0 announced was not reached, so the file is not kept.
        if (sizeLeft_ > 0) {
          Fail("the file ended " + GroupedNumber(uint64_t(sizeLeft_)) + " bytes short of its size", now, true);
          return;
        }
        if (!FinishFile(now)) return;
        Out(ACK);
        if (protocol_ != Protocol::Ymodem) {
          Succeed(now);
          return;
        }
        // After a YMODEM file the next block 0 is due, and the receiver asks for it with "C" or
        // NAK.
        wantBlock0_ = true;
        expected_ = 0;
        Out(crc_ ? kCrcRequest : NAK);
        Arm(now + kReplyMs);
      } else if (b == EOT && state_ == State::RecvStart && protocol_ != Protocol::Ymodem) {
        // An empty file: EOT before any block (answered as above).
        if (!eotSeen_) {
          eotSeen_ = true;
          Out(NAK);
          Arm(now + kReplyMs);
          return;
        }
        if (!FinishFile(now)) return;
        Out(ACK);
        Succeed(now);
      }
      return;
    case State::RecvBlock:
      block_ += char(b);
      Arm(now + kByteMs);
      if (block_.size() == blockLen_) BlockComplete(now);
      return;
    case State::RecvPurge:
      // Stray bytes of a damaged block: wait for a quiet line (at most 3 s).
      if (now - purgeStart_ < 3000) Arm(now + kPurgeQuietMs);
      return;
    default:
      return;
  }
}

// Checks the complement and then the CRC or sum; a bad block goes to RecvFailure. The expected
// block is written and acknowledged, and the previous block again is only acknowledged. Any other
// number fails the transfer. For example, with 5 expected, block 4 gets an ACK while block 7
// fails.
void FileTransfer::BlockComplete(uint64_t now) {
  const auto number = uint8_t(block_[1]);
  const auto complement = uint8_t(block_[2]);
  const size_t dataLen = uint8_t(block_[0]) == SOH ? 128 : 1024;
  const std::string_view data = std::string_view(block_).substr(3, dataLen);
  bool good = uint8_t(number + complement) == 255;
  if (good) {
    if (crc_) {
      const uint16_t c = Crc16(data);
      good = uint8_t(block_[3 + dataLen]) == (c >> 8) && uint8_t(block_[4 + dataLen]) == (c & 0xFF);
    } else {
      uint8_t sum = 0;
      for (unsigned char c : data) sum = uint8_t(sum + c);
      good = uint8_t(block_[3 + dataLen]) == sum;
    }
  }
  if (!good) {
    RecvFailure("damaged blocks", now);
    return;
  }
  state_ = State::RecvHeader;
  eotSeen_ = false;
  Arm(now + kReplyMs);
  if (number == expected_) {
    tries_ = 0;
    if (wantBlock0_) {
      HandleBlock0(data, now);
      return;
    }
    if (!WriteData(data, now)) return;
    ++expected_;
    Out(ACK);
  } else if (number == uint8_t(expected_ - 1)) {
    // Our ACK was lost: the same block again, acknowledged, stored once.
    ++progress_.retries;
    Out(ACK);
    // A repeated block 0 means both our ACK and the "C" after it were lost, so both are sent
    // again.
    if (protocol_ == Protocol::Ymodem && number == 0) Out(crc_ ? kCrcRequest : NAK);
  } else {
    Fail("blocks out of order (block " + std::to_string(number) + " came, " + std::to_string(expected_) +
             " was due)",
         now, true);
  }
}

// The name runs to the first NUL. After it, sscanf reads the size in decimal and an optional mtime
// in octal. An empty name ends the batch successfully. A missing size leaves sizeLeft_ at -1, so
// WriteData holds blocks back instead. The name goes through SafeReceivedName and FreePath into
// the target folder, and the file is created before the ACK and the request for data block 1.
bool FileTransfer::HandleBlock0(std::string_view data, uint64_t now) {
  const size_t nul = data.find('\0');
  const std::string_view raw = data.substr(0, nul);
  if (raw.empty()) {  // the empty block 0 ends the batch
    Out(ACK);
    Succeed(now);
    return true;
  }
  std::string info(nul == std::string_view::npos ? std::string_view() : data.substr(nul + 1));
  info = info.substr(0, info.find('\0'));
  sizeLeft_ = -1;
  recvMtime_ = 0;
  unsigned long long size = 0, mtime = 0;
  const int fields = std::sscanf(info.c_str(), "%llu %llo", &size, &mtime);
  if (fields >= 1) sizeLeft_ = int64_t(std::min<unsigned long long>(size, uint64_t(INT64_MAX)));
  if (fields >= 2) recvMtime_ = int64_t(mtime);
  const std::string name = SafeReceivedName(raw);
  filePath_ = FreePath(target_, name);
  if (!CreateFile(filePath_, now)) return false;
  progress_.fileName = BaseName(filePath_);
  progress_.bytesDone = 0;
  progress_.bytesTotal = sizeLeft_;
  wantBlock0_ = false;
  expected_ = 1;
  Out(ACK);
  Out(crc_ ? kCrcRequest : NAK);
  return true;
}

// inFile_ marks the output for deletion should the transfer fail later.
bool FileTransfer::CreateFile(const std::string& path, uint64_t now) {
  std::string error;
  if (!files_.Create(path, error)) {
    Fail(error, now, true);
    return false;
  }
  inFile_ = true;
  return true;
}

// Writes a good block's data. With a known size only the rest of that size is kept: with 200 bytes
// left, a 1024-byte block writes 200 and later blocks write nothing. With no size and keepPadding
// off, each block waits until the next one comes, so FinishFile can trim the last. With
// keepPadding on, everything is written as it came.
bool FileTransfer::WriteData(std::string_view data, uint64_t now) {
  if (!inFile_) {
    // XMODEM: the file is made when its first block is in, beside the
    // target, and moved over it at the end.
    filePath_ = FreePath("", target_ + ".part");
    if (!CreateFile(filePath_, now)) return false;
  }
  std::string_view keep = data;
  if (sizeLeft_ >= 0) {
    keep = data.substr(0, size_t(std::min<int64_t>(sizeLeft_, int64_t(data.size()))));
    sizeLeft_ -= int64_t(keep.size());
  } else if (!keepPadding_) {
    // The last block may end in padding: hold each block back until the next.
    if (!heldBlock_.empty() && !files_.Write(heldBlock_.data(), heldBlock_.size())) {
      Fail(filePath_ + ": cannot write", now, true);
      return false;
    }
    heldBlock_.assign(data);
    progress_.bytesDone += data.size();
    progress_.batchBytes += data.size();
    return true;
  }
  if (!files_.Write(keep.data(), keep.size())) {
    Fail(filePath_ + ": cannot write", now, true);
    return false;
  }
  progress_.bytesDone += keep.size();
  progress_.batchBytes += keep.size();
  return true;
}

// Runs at an accepted EOT. It writes the held block without its trailing SUB bytes and takes them
// off the progress. It then closes the file with the announced mtime, and for XMODEM moves the
// ".part" file over the target. An XMODEM transfer with no blocks still creates the file, so the
// target ends up empty. received_ records where each file ended up.
bool FileTransfer::FinishFile(uint64_t now) {
  if (!inFile_) {
    if (protocol_ == Protocol::Ymodem) return true;  // EOT without a file: nothing to close
    filePath_ = FreePath("", target_ + ".part");
    if (!CreateFile(filePath_, now)) return false;
  }
  if (!heldBlock_.empty()) {
    size_t len = heldBlock_.size();
    while (len > 0 && uint8_t(heldBlock_[len - 1]) == SUB) --len;
    progress_.bytesDone -= heldBlock_.size() - len;
    progress_.batchBytes -= heldBlock_.size() - len;
    if (!files_.Write(heldBlock_.data(), len)) {
      Fail(filePath_ + ": cannot write", now, true);
      return false;
    }
    heldBlock_.clear();
  }
  std::string error;
  const std::string renameTo = protocol_ == Protocol::Ymodem ? std::string() : target_;
  // Cleared before Finish, because Finish removes the file itself on failure and Fail must not
  // Discard it again.
  inFile_ = false;
  if (!files_.Finish(recvMtime_, renameTo, error)) {
    Fail(error, now, true);
    return false;
  }
  received_.push_back(renameTo.empty() ? filePath_ : renameTo);
  ++progress_.filesDone;
  return true;
}

}  // namespace xfer
