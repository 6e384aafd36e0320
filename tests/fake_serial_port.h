// SPDX-License-Identifier: MIT
#pragma once
// A serial device the test scripts: which calls fail (with which code) or
// throw, what the device has received for the program, and what the program
// wrote. Safe to drive from the test while the serial worker uses it.
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "serial/port.h"

class FakeSerialPort : public SerialPort {
 public:
  // Open sequence: the first `*Failures` calls of a step fail with `*Err`.
  std::atomic<int> openErr{0};
  std::atomic<int> setupErr{0}, setupFailures{0};
  std::atomic<int> applyErr{0}, applyFailures{0};
  std::atomic<int> timeoutsErr{0}, timeoutsFailures{0};
  std::atomic<bool> applyThrows{false};

  // Worker side.
  std::atomic<int> queueErr{0}, readErr{0}, writeErr{0};
  std::atomic<bool> queueThrows{false}, readThrows{false}, writeThrows{false};
  std::atomic<int> writeAccept{INT_MAX};  // bytes taken per write
  std::atomic<int> readDelayMs{0};        // a read that hangs this long
  std::atomic<int> writeDelayMs{0};       // a write that waits this long for the line
  std::atomic<int> queueDelayMs{0};       // a queue query that hangs this long
  // Worker calls made between a successful Open and the end of configuring.
  std::atomic<int> callsWhileConfiguring{0};
  std::atomic<int> modemErr{ENOTTY};
  ModemLines lines;       // set before use
  std::string lineCalls;  // "D"/"d" DTR on/off, "R"/"r" RTS (user-interface thread only)

  std::atomic<bool> isOpen{false};
  std::atomic<int> closes{0};
  std::atomic<int> workerCalls{0};
  std::atomic<int> breaksOn{0}, breaksOff{0};

  void Deliver(const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_);
    incoming_ += bytes;
  }
  std::string Written() {
    std::lock_guard<std::mutex> g(m_);
    return written_;
  }
  PortSettings Applied() {
    std::lock_guard<std::mutex> g(m_);
    return applied_;
  }
  std::string OpenedPath() {
    std::lock_guard<std::mutex> g(m_);
    return openedPath_;
  }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> g(m_);
    return steps_;
  }

  int Open(const std::string& path) override {
    Record("CreateFile");
    {
      std::lock_guard<std::mutex> g(m_);
      openedPath_ = path;
    }
    if (openErr.load()) return openErr.load();
    configuring_ = true;
    isOpen = true;
    return 0;
  }
  int SetupBuffers() override { return Step("SetupComm", setupErr, setupFailures); }
  int Apply(const PortSettings& s) override {
    if (applyThrows.load()) throw std::runtime_error("driver");
    {
      std::lock_guard<std::mutex> g(m_);
      applied_ = s;
    }
    return Step("SetCommState", applyErr, applyFailures);
  }
  int SetNonBlockingReads() override {
    const int e = Step("SetCommTimeouts", timeoutsErr, timeoutsFailures);
    configuring_ = false;
    return e;
  }
  void Close() override {
    configuring_ = false;
    if (isOpen.exchange(false)) ++closes;
  }
  bool IsOpen() const override { return isOpen.load(); }

  IoResult BytesWaiting() override {
    ++workerCalls;
    IoResult r;
    if (!isOpen) return Closed();
    if (int d = queueDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    if (configuring_) ++callsWhileConfiguring;
    if (queueThrows.load()) throw std::runtime_error("queue");
    if ((r.err = queueErr.load()) != 0) return r;
    std::lock_guard<std::mutex> g(m_);
    r.count = int32_t(incoming_.size());
    return r;
  }
  IoResult Read(uint8_t* buf, int32_t count) override {
    ++workerCalls;
    IoResult r;
    if (!isOpen) return Closed();
    if (configuring_) ++callsWhileConfiguring;
    if (readThrows.load()) throw std::runtime_error("read");
    if (int d = readDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    if ((r.err = readErr.load()) != 0) return r;
    std::lock_guard<std::mutex> g(m_);
    r.count = std::min<int32_t>(count, int32_t(incoming_.size()));
    incoming_.copy(reinterpret_cast<char*>(buf), size_t(r.count));
    incoming_.erase(0, size_t(r.count));
    return r;
  }
  IoResult Write(const uint8_t* buf, int32_t count) override {
    ++workerCalls;
    if (!isOpen) return Closed();
    if (configuring_) ++callsWhileConfiguring;
    if (writeThrows.load()) throw std::runtime_error("write");
    StopIfHeld(WriteHold::BeforeTaking);
    const IoResult r = TakeWritten(buf, count);
    StopIfHeld(WriteHold::AfterTaking);
    return r;
  }

  // The next write stops once, inside the port, before or after it takes
  // (or fails to take) the bytes, until ReleaseWrite.
  enum class WriteHold { None, BeforeTaking, AfterTaking };
  void HoldNextWrite(WriteHold at) { holdAt_.store(at); }
  bool WriteHeld() const { return writeHeld_.load(); }
  void ReleaseWrite() { writeReleased_.store(true); }
  int SetDtr(bool on) override {
    lineCalls += on ? "D" : "d";
    return isOpen ? 0 : EBADF;
  }
  int SetRts(bool on) override {
    lineCalls += on ? "R" : "r";
    return isOpen ? 0 : EBADF;
  }
  int SetBreak(bool on) override {
    ++(on ? breaksOn : breaksOff);
    return 0;
  }
  int GetModemLines(ModemLines& out) override {
    if (modemErr.load()) return modemErr.load();
    out = lines;
    return 0;
  }

 private:
  static IoResult Closed() {
    IoResult r;
    r.notOpen = true;
    r.err = EBADF;
    return r;
  }
  void Record(const char* step) {
    std::lock_guard<std::mutex> g(m_);
    steps_.push_back(step);
  }
  IoResult TakeWritten(const uint8_t* buf, int32_t count) {
    IoResult r;
    if (int d = writeDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    if ((r.err = writeErr.load()) != 0) return r;
    r.count = std::min(count, writeAccept.load());
    std::lock_guard<std::mutex> g(m_);
    written_.append(reinterpret_cast<const char*>(buf), size_t(r.count));
    return r;
  }
  // On the worker.
  void StopIfHeld(WriteHold at) {
    WriteHold want = at;
    if (!holdAt_.compare_exchange_strong(want, WriteHold::None)) return;
    writeHeld_.store(true);
    while (!writeReleased_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writeHeld_.store(false);
  }
  int Step(const char* name, std::atomic<int>& err, std::atomic<int>& failures) {
    Record(name);
    if (err.load() == 0) return 0;
    if (failures.load() == 0) return 0;
    if (failures.load() > 0) --failures;
    return err.load();
  }

  std::atomic<bool> configuring_{false};
  std::atomic<WriteHold> holdAt_{WriteHold::None};
  std::atomic<bool> writeHeld_{false}, writeReleased_{false};
  std::mutex m_;
  std::string incoming_, written_, openedPath_;
  std::vector<std::string> steps_;
  PortSettings applied_;
};
