// SPDX-License-Identifier: MIT
#pragma once
// The real POSIX port behind a test's own: every call goes to it, and a test
// overrides the calls it watches, counts or slows down. Waiting for the
// device is left to the interface's default (the worker's timed passes)
// unless the test forwards that too.
#include <memory>
#include <string>

#include "serial/port.h"

class ForwardingPort : public SerialPort {
 public:
  int Open(const std::string& path) override { return real_->Open(path); }
  int SetupBuffers() override { return real_->SetupBuffers(); }
  int Apply(const PortSettings& s) override { return real_->Apply(s); }
  int SetNonBlockingReads() override { return real_->SetNonBlockingReads(); }
  void Close() override { real_->Close(); }
  bool IsOpen() const override { return real_->IsOpen(); }
  IoResult BytesWaiting() override { return real_->BytesWaiting(); }
  IoResult Read(uint8_t* buf, int32_t count) override { return real_->Read(buf, count); }
  IoResult Write(const uint8_t* buf, int32_t count) override { return real_->Write(buf, count); }
  int SetDtr(bool on) override { return real_->SetDtr(on); }
  int SetRts(bool on) override { return real_->SetRts(on); }
  int SetBreak(bool on) override { return real_->SetBreak(on); }
  int GetModemLines(ModemLines& lines) override { return real_->GetModemLines(lines); }

 protected:
  std::unique_ptr<SerialPort> real_ = MakePosixSerialPort();
};
