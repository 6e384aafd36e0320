// SPDX-License-Identifier: MIT
#pragma once
// File transfers with the protocols boot loaders and firmware shells speak:
// XMODEM (128-byte blocks, arithmetic checksum), XMODEM-CRC, XMODEM-1K and
// YMODEM batches, as sender and as receiver.
//
// The engine is a state machine with no loop of its own. Its owner
//   - hands it every received byte with Feed() while it owns the line,
//   - calls Step() when NextStepAt() is due (time-outs, and output the
//     transmit ring could not take yet),
// and reads Progress() and, once Finished(), the result. Time comes in as
// milliseconds from the caller, so tests step it. Output goes through
// the transmit ring as far as it has room (xm::LineOutput); the rest is
// offered again on the next step, which the owner brings forward when the
// serial worker reports that the ring drained (Link::onTxDrained). Files are read and written through
// TransferFiles.
//
// Ending early on our side (Cancel(), a time-out, too many failures) sends
// CAN CAN and swallows what the other side still sends for up to a second;
// OwnsLine() stays true until then. A file being received when a transfer
// fails is removed; files a YMODEM batch finished before are kept.
#include <cstdint>
#include <cstdio>
#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/line_output.h"
#include "transfer/xmodem_bytes.h"

class Link;

namespace xfer {

enum class Protocol { Xmodem, Xmodem1K, Ymodem };

// "XMODEM", "XMODEM-CRC", "XMODEM-1K", "YMODEM".
const char* ProtocolName(Protocol p, bool crc);

// CRC-16 with polynomial 0x1021, initial value 0 (the XMODEM variant).
uint16_t Crc16(std::string_view data);

// The name a received YMODEM file is stored under inside the chosen folder:
// the last path part only, without a drive prefix; control characters
// become '_'; "", "." and ".." become "received".
std::string SafeReceivedName(std::string_view raw);
// `folder`/`name`, or with " (1)", " (2)"... before the extension when a file
// of that name is already there.
std::string FreePath(const std::string& folder, const std::string& name);

// File access for the engine. The default reads and writes the disk.
class TransferFiles {
 public:
  virtual ~TransferFiles() = default;
  // Open a file to send; its size and modification time (seconds since
  // 1970, 0 when unknown). False with the system's reason.
  virtual bool OpenRead(const std::string& path, uint64_t& size, int64_t& mtime, std::string& error);
  // Up to `n` bytes of the open file; 0 at its end.
  virtual size_t Read(char* buf, size_t n);
  virtual void CloseRead();
  // Create a new file; fails when one of that name is there.
  virtual bool Create(const std::string& path, std::string& error);
  virtual bool Write(const char* data, size_t n);
  // Close the created file; when mtime is not 0 give it that time; when
  // renameTo is not empty move it there, replacing what was there.
  virtual bool Finish(int64_t mtime, const std::string& renameTo, std::string& error);
  // Close and remove the created file.
  virtual void Discard();
  virtual bool Exists(const std::string& path);

 private:
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::string outPath_;
};

struct TransferProgress {
  Protocol protocol = Protocol::Xmodem;
  bool sending = false;
  std::string fileName;     // the file now on the line (no folder)
  uint64_t bytesDone = 0;   // of this file
  int64_t bytesTotal = -1;  // of this file; -1 when unknown (XMODEM receive)
  uint64_t batchBytes = 0;  // all files so far
  int filesDone = 0;
  int retries = 0;          // blocks sent or asked for again, all files
  uint64_t startedAt = 0;
};

class FileTransfer {
 public:
  FileTransfer(Link& link, TransferFiles& files);
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Start sending: `paths` holds one file for XMODEM, any number for
  // YMODEM. Waits for the receiver's NAK (checksum) or "C" (CRC).
  void StartSend(Protocol p, std::vector<std::string> paths, uint64_t now);
  // Start receiving: XMODEM into `target` (a file path), YMODEM into
  // `target` (a folder). Asks for CRC with "C", then falls back to NAK.
  void StartReceive(Protocol p, const std::string& target, bool keepPadding, uint64_t now);

  void Feed(const uint8_t* data, size_t n, uint64_t now);
  void Step(uint64_t now);
  // When Step() is due next (0 when nothing is).
  uint64_t NextStepAt() const;
  // End early: CAN CAN to the other side, the partial file removed.
  void Cancel(const std::string& why, uint64_t now);

  bool Active() const { return state_ != State::Idle && state_ != State::Done; }
  // Still taking the line's bytes: running, or swallowing after an early end.
  bool OwnsLine() const { return state_ != State::Idle && state_ != State::Done; }
  // The transfer has a result (the line may still be drained).
  bool Finished() const { return finished_; }
  bool Succeeded() const { return succeeded_; }
  // "12 345 bytes sent in 1.2 s", or why it failed.
  const std::string& ResultText() const { return resultText_; }
  // The files received completely, with their paths.
  const std::vector<std::string>& Received() const { return received_; }
  const TransferProgress& Progress() const { return progress_; }
  // The check in use: CRC-16, or the arithmetic checksum.
  bool Crc() const { return crc_; }

  // Time-outs, in milliseconds.
  static constexpr uint64_t kStartWaitMs = 60000;  // sender: the receiver's first NAK or "C"
  static constexpr uint64_t kAskMs = 3000;         // receiver: between "C"/NAK while starting
  static constexpr int kCrcAsks = 3;               // "C" this many times, then NAK
  static constexpr int kStartAsks = 20;            // receiver gives up starting after these
  static constexpr uint64_t kReplyMs = 10000;      // an awaited ACK or block
  static constexpr uint64_t kByteMs = 1000;        // between the bytes of a block
  static constexpr uint64_t kPurgeQuietMs = 100;   // quiet line before a NAK
  static constexpr uint64_t kDrainMs = 1000;       // swallowing after an early end
  static constexpr int kMaxTries = 10;

 private:
  enum class State {
    Idle,
    // sender
    SendWaitStart,   // the receiver's NAK or "C" for the next file (or block 0)
    SendWaitAck,     // a block is out: ACK, NAK
    SendWaitEotAck,  // EOT is out
    SendWaitFinalAck,  // YMODEM's empty block 0 is out
    // receiver
    RecvStart,    // asking with "C"/NAK for the first block
    RecvHeader,   // waiting for SOH, STX, EOT or CAN
    RecvBlock,    // collecting a block's bytes
    RecvPurge,    // a bad block: wait for a quiet line, then NAK
    Drain,        // ended early: swallow what still comes
    Done,
  };

  void Reset();
  void Out(std::string_view bytes) { out_.Out(bytes); }
  void Out(uint8_t b) { out_.Out(b); }
  void FlushOut() { out_.Flush(); }
  void Arm(uint64_t deadline) { deadline_ = deadline; }

  // sender
  bool OpenNextFile(uint64_t now);
  void SendBlock0(uint64_t now);
  void SendNextDataBlock(uint64_t now);
  void Resend(uint64_t now);
  void SendByte(uint8_t b, uint64_t now);
  std::string Frame(uint8_t number, std::string_view data) const;

  // receiver
  void RecvByte(uint8_t b, uint64_t now);
  void BlockComplete(uint64_t now);
  void RecvFailure(const char* why, uint64_t now);
  bool HandleBlock0(std::string_view data, uint64_t now);
  bool WriteData(std::string_view data, uint64_t now);
  bool CreateFile(const std::string& path, uint64_t now);
  bool FinishFile(uint64_t now);

  void Succeed(uint64_t now);
  void Fail(const std::string& why, uint64_t now, bool sendCancel);
  void Finish(bool ok, const std::string& text, uint64_t now);

  Link& link_;
  TransferFiles& files_;
  State state_ = State::Idle;
  Protocol protocol_ = Protocol::Xmodem;
  bool sending_ = false;
  bool crc_ = true;
  bool keepPadding_ = false;
  xm::LineOutput out_;
  uint64_t deadline_ = 0;
  uint64_t drainUntil_ = 0;
  bool finished_ = false;
  bool succeeded_ = false;
  std::string resultText_;
  TransferProgress progress_;
  int tries_ = 0;     // failures on the current block
  bool canSeen_ = false;
  int recancels_ = 0;  // CAN CAN sent again while swallowing
  static constexpr int kMaxRecancels = 3;
  bool eotSeen_ = false;  // receiver: one EOT answered with NAK

  // sender
  std::vector<std::string> paths_;
  size_t nextPath_ = 0;
  bool fileOpen_ = false;
  uint64_t fileSize_ = 0;
  int64_t fileMtime_ = 0;
  std::string lastFrame_;
  uint8_t blockNumber_ = 1;
  bool block0Pending_ = false;
  bool block0Out_ = false;  // the block that is out is a block 0  // YMODEM: block 0 of the next file is what goes on the next "C"
  size_t blockData_ = 0;  // file bytes in the block that is out
  bool finalBlock0_ = false;

  // receiver
  std::string target_;
  std::string block_;     // the block being collected, from its first byte
  size_t blockLen_ = 0;   // its whole length
  uint8_t expected_ = 1;  // the block number awaited
  int asks_ = 0;
  bool inFile_ = false;     // a file is created and open
  bool wantBlock0_ = false;  // YMODEM: the next block is a block 0
  std::string filePath_;
  int64_t sizeLeft_ = -1;   // YMODEM: bytes of the file still to write; -1 unknown
  int64_t recvMtime_ = 0;
  std::string heldBlock_;   // XMODEM: the last block, written when the next comes or cut at EOT
  std::vector<std::string> received_;
  std::vector<char> buffer_;
  uint64_t purgeStart_ = 0;
  uint64_t lastNow_ = 0;
};

// "12 345": digits in groups of three.
std::string GroupedNumber(uint64_t n);

}  // namespace xfer
