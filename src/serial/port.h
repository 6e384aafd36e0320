// SPDX-License-Identifier: MIT
#pragma once
// The serial device behind one small interface: open and configure in the
// five steps the connect sequence reports by name, bytes waiting, read,
// write, the DTR and RTS lines, break and the modem-line states. The real
// device is the termios port (port_posix.cpp) or the Win32 port
// (port_win32.cpp), chosen when building; tests may wrap it to watch the calls.
//
// Every call returns the system error code (errno, or GetLastError on
// Windows) on failure, 0 on success. Reads take only what is queued and never
// block; termios writes take only what the driver accepts at once, Win32
// writes return once their chunk is sent.
#include <cstdint>
#include <memory>
#include <string>

#include "serial/wake.h"

// Line settings as the definition text describes them ("baud=38400 parity=e
// data=8 stop=2"). Baud 0 means "not set": applying such settings fails.
struct PortSettings {
  int32_t baud = 0;
  int32_t dataBits = 8;
  int32_t parity = 0;  // 0 none, 1 odd, 2 even
  int32_t stopBits = 1;
};

// Outcome of a queue query, a read or a write.
struct IoResult {
  int32_t count = 0;    // bytes queued, read or written
  int err = 0;          // errno of a failure, 0 on success
  bool hangup = false;  // the device reported a hang-up (unplugged, other side closed)
  bool notOpen = false; // no device was open: the connection was closed under the caller
};

struct ModemLines {
  bool dtr = false, rts = false, cts = false, dsr = false;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // "CreateFile": open the device path for reading and writing, without
  // becoming its controlling terminal, non-blocking, for exclusive use.
  virtual int Open(const std::string& path) = 0;
  // "SetupComm": make sure the device is a terminal and take its current
  // settings as the base the new ones are laid over.
  virtual int SetupBuffers() = 0;
  // "SetCommState": raw mode with the given line settings, no flow control.
  virtual int Apply(const PortSettings& s) = 0;
  // "SetCommTimeouts": reads return at once with what is queued.
  virtual int SetNonBlockingReads() = 0;
  // Closing an already closed port does nothing. Bounded in time: a call
  // still inside the port keeps the device until it leaves, and the last
  // such call closes it.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual IoResult BytesWaiting() = 0;
  virtual IoResult Read(uint8_t* buf, int32_t count) = 0;
  virtual IoResult Write(const uint8_t* buf, int32_t count) = 0;

  // The serial worker's wait between passes: returns when the device has
  // bytes to read (or, with `forWrite`, room to write), when `wake` is set,
  // or after `timeoutMs`; a set `wake` is cleared. True when the device ended
  // the wait. A device without anything to watch waits for `wake` alone and
  // is looked at again after the time-out. kWaitForever is passed only when
  // WaitsForReadiness() says the device itself ends the wait.
  virtual bool WaitForIo(int timeoutMs, WakeSignal& wake, bool forWrite) {
    wake.Wait(timeoutMs);
    return false;
  }
  // True when WaitForIo returns as soon as the device has bytes or has gone
  // away, so the worker may wait for it without a time-out.
  virtual bool WaitsForReadiness() const { return false; }

  virtual int SetDtr(bool on) = 0;
  virtual int SetRts(bool on) = 0;
  virtual int SetBreak(bool on) = 0;
  virtual int GetModemLines(ModemLines& lines) = 0;
};

// The platform's device: the termios port, or the Win32 port on Windows.
std::unique_ptr<SerialPort> MakeSerialPort();
#ifndef _WIN32
std::unique_ptr<SerialPort> MakePosixSerialPort();
#endif

// The device path for a port name. termios: a name without a leading "/" is
// taken from /dev ("ttyUSB0" -> "/dev/ttyUSB0"), a path is used as it is.
// Windows: "\\.\" and the name ("COM12" -> "\\.\COM12"), cut to 80
// characters, so that ports above COM9 open too.
std::string DevicePath(const std::string& portName);

// The definition text for the line settings, with its closing NUL:
// "baud=38400 parity=e data=8 stop=2\0". Parity other than 0..2 leaves the
// parity part out.
std::string CommDefinition(int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits);

// The "BuildCommDCB" step: read a definition text into `s`. Keys not named keep their
// value. Returns 0, or the system's code for an invalid parameter (EINVAL;
// on Windows the system reads the text and answers) for an unknown key or a
// value out of range (data bits 5..8, stop bits 1 or 2, parity n/o/e, baud
// above 0).
int ReadCommDefinition(const std::string& definition, PortSettings& s);

// The modem-line label: "DTR rts CTS dsr" (upper case when on), or
// "--- --- --- ---" when the lines cannot be read.
std::string ModemLinesText(bool ok, bool dtr, bool rts, bool cts, bool dsr);

#ifndef _WIN32
// Sets any baud rate the driver accepts, also the non-standard ones.
// Implemented apart from the termios code, since the two kernel headers
// cannot meet in one file. Returns 0 or errno.
int SetCustomBaud(int fd, int32_t baud);
#endif
