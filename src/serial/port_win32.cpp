// SPDX-License-Identifier: MIT
// The serial device over the Win32 communications calls.
//
// The handle is shared by the serial worker (queue, read, write) and the
// user-interface thread (open, close, line controls). Every call registers
// itself in `users_` before it loads the handle; Close takes the handle away
// first, and when a call is still under way (a write waits until its chunk is
// sent) cancels it and waits a bounded time (kCloseWaitMs) for it to leave.
// A call that stays longer inherits the handle, and the last call to leave
// closes it: a handle is never closed under a call that still uses it. An
// open waits as long for such a handle to go, since the system turns a
// second open of the device away while it is open.
#include "serial/port_win32.h"

#include <atomic>

#include "serial/clock.h"

namespace {

// The system's code for the failure just met; never 0, since 0 means success.
int LastError() {
  const DWORD e = GetLastError();
  return e != 0 ? int(e) : int(ERROR_GEN_FAILURE);
}

bool ValidSettings(const PortSettings& s) {
  return s.baud > 0 && s.dataBits >= 5 && s.dataBits <= 8 && (s.stopBits == 1 || s.stopBits == 2) &&
         s.parity >= 0 && s.parity <= 2;
}

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(const CommApi& api) : api_(api) {}
  ~Win32SerialPort() override {
    Close();
    ReleaseOrphan();
  }

  // How long Close waits for a call still inside the port.
  static constexpr int64_t kCloseWaitMs = 300;

  int Open(const std::string& path) override {
    Close();
    // A call that was still inside at an earlier close holds that handle,
    // and the system turns a second open of the device away until it is
    // closed, which the calls do as they leave: our own earlier open is no
    // reason to find the device in use.
    WaitUpTo(kCloseWaitMs, [this] { return orphansOpen_.load() == 0; });
    // No sharing: a second program opening the port is turned away.
    HANDLE h = api_.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    handle_.store(h);
    return 0;
  }

  int SetupBuffers() override {
    Use u(*this);
    if (!u.ok()) return ERROR_INVALID_HANDLE;
    return api_.SetupComm(u.h, 32768, 1024) ? 0 : LastError();
  }

  int Apply(const PortSettings& s) override {
    Use u(*this);
    if (!u.ok()) return ERROR_INVALID_HANDLE;
    if (!ValidSettings(s)) return ERROR_INVALID_PARAMETER;
    DCB block = LineBlock(s);
    return api_.SetCommState(u.h, &block) ? 0 : LastError();
  }

  int SetNonBlockingReads() override {
    Use u(*this);
    if (!u.ok()) return ERROR_INVALID_HANDLE;
    // An interval time-out of MAXDWORD with the others 0 makes a read return
    // at once with what is queued; all zeros would wait for the full count.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    return api_.SetCommTimeouts(u.h, &t) ? 0 : LastError();
  }

  void Close() override {
    HANDLE h = handle_.exchange(INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) return;
    if (users_.load() != 0) {
      // A write still sending its chunk: stop it rather than wait for the line.
      CancelIoEx(h, nullptr);
      api_.PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT);
      WaitUpTo(kCloseWaitMs, [this] { return users_.load() == 0; });
    }
    if (users_.load() == 0) {
      api_.CloseHandle(h);
      return;
    }
    // Handed to the calls still inside; if an earlier close still waits for
    // one, this handle stays open rather than being closed under a call.
    HANDLE none = INVALID_HANDLE_VALUE;
    orphansOpen_.fetch_add(1);
    if (!orphan_.compare_exchange_strong(none, h)) {
      orphansOpen_.fetch_sub(1);
      return;
    }
    // The last call may have left between the count and the hand-over.
    if (users_.load() == 0) ReleaseOrphan();
  }

  bool IsOpen() const override { return handle_.load() != INVALID_HANDLE_VALUE; }

  IoResult BytesWaiting() override {
    IoResult r;
    Use u(*this);
    if (!u.ok()) return NotOpen();
    DWORD errors = 0;
    COMSTAT status{};
    // A device that went away fails here (a closed pseudo-terminal under
    // Wine with ERROR_NOT_READY, an unplugged bridge with its own code).
    if (!api_.ClearCommError(u.h, &errors, &status)) {
      r.err = LastError();
      return r;
    }
    r.count = int32_t(status.cbInQue);
    return r;
  }

  IoResult Read(uint8_t* buf, int32_t count) override {
    IoResult r;
    Use u(*this);
    if (!u.ok()) return NotOpen();
    DWORD got = 0;
    if (!api_.ReadFile(u.h, buf, DWORD(count), &got, nullptr)) {
      r.err = LastError();
      return r;
    }
    r.count = int32_t(got);
    return r;
  }

  IoResult Write(const uint8_t* buf, int32_t count) override {
    IoResult r;
    Use u(*this);
    if (!u.ok()) return NotOpen();
    DWORD put = 0;
    if (!api_.WriteFile(u.h, buf, DWORD(count), &put, nullptr)) {
      r.err = LastError();
      return r;
    }
    r.count = int32_t(put);
    return r;
  }

  int SetDtr(bool on) override { return Escape(on ? SETDTR : CLRDTR); }
  int SetRts(bool on) override { return Escape(on ? SETRTS : CLRRTS); }

  int SetBreak(bool on) override {
    Use u(*this);
    if (!u.ok()) return ERROR_INVALID_HANDLE;
    const BOOL ok = on ? api_.SetCommBreak(u.h) : api_.ClearCommBreak(u.h);
    return ok ? 0 : LastError();
  }

  int GetModemLines(ModemLines& lines) override {
    Use u(*this);
    if (!u.ok()) return ERROR_INVALID_HANDLE;
    DWORD in = 0;
    if (!api_.GetCommModemStatus(u.h, &in)) return LastError();
    // The modem status holds only the inputs; the driver tells the levels
    // of its own outputs.
    ULONG out = 0;
    DWORD size = 0;
    if (!api_.DeviceIoControl(u.h, IOCTL_SERIAL_GET_DTRRTS, nullptr, 0, &out, sizeof out, &size, nullptr))
      return LastError();
    lines.cts = (in & MS_CTS_ON) != 0;
    lines.dsr = (in & MS_DSR_ON) != 0;
    lines.dtr = (out & SERIAL_DTR_STATE) != 0;
    lines.rts = (out & SERIAL_RTS_STATE) != 0;
    return 0;
  }

 private:
  // Registers a call on the handle for its duration.
  struct Use {
    explicit Use(Win32SerialPort& p) : port(p) {
      port.users_.fetch_add(1);
      h = port.handle_.load();
    }
    ~Use() {
      // The last call out closes a handle that Close had to leave open.
      if (port.users_.fetch_sub(1) == 1) port.ReleaseOrphan();
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    Win32SerialPort& port;
    HANDLE h = INVALID_HANDLE_VALUE;
  };

  static IoResult NotOpen() {
    IoResult r;
    r.notOpen = true;
    r.err = ERROR_INVALID_HANDLE;
    return r;
  }

  int Escape(DWORD function) {
    Use u(*this);
    if (!u.ok()) return ERROR_INVALID_HANDLE;
    return api_.EscapeCommFunction(u.h, function) ? 0 : LastError();
  }

  // Closes the handle Close left open, if any; whoever takes it first.
  void ReleaseOrphan() {
    const HANDLE o = orphan_.exchange(INVALID_HANDLE_VALUE);
    if (o == INVALID_HANDLE_VALUE) return;
    api_.CloseHandle(o);
    orphansOpen_.fetch_sub(1);
  }

  const CommApi api_;
  std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
  std::atomic<int> users_{0};
  // A handle closed while a call was still inside it, for the last call to
  // close.
  std::atomic<HANDLE> orphan_{INVALID_HANDLE_VALUE};
  // Handles handed to orphan_ and not yet closed: counted until the close
  // is done (the device is free again only then), not only until one is
  // taken from orphan_.
  std::atomic<int> orphansOpen_{0};
};

}  // namespace

DCB LineBlock(const PortSettings& s) {
  DCB d{};
  d.DCBlength = sizeof d;
  d.BaudRate = DWORD(s.baud);
  d.fBinary = TRUE;
  d.fParity = FALSE;
  d.fOutxCtsFlow = FALSE;
  d.fOutxDsrFlow = FALSE;
  d.fDtrControl = DTR_CONTROL_DISABLE;
  d.fDsrSensitivity = FALSE;
  d.fTXContinueOnXoff = FALSE;
  d.fOutX = FALSE;
  d.fInX = FALSE;
  d.fErrorChar = FALSE;
  d.fNull = FALSE;
  d.fRtsControl = RTS_CONTROL_DISABLE;
  // Left on, the first line error would stop all reading and writing.
  d.fAbortOnError = FALSE;
  d.XonLim = 2048;
  d.XoffLim = 512;
  d.ByteSize = BYTE(s.dataBits);
  d.Parity = s.parity == 1 ? ODDPARITY : s.parity == 2 ? EVENPARITY : NOPARITY;
  d.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  // Drivers refuse equal XON and XOFF characters even with both flow
  // controls off.
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  return d;
}

std::unique_ptr<SerialPort> MakeWin32SerialPort(const CommApi& api) { return std::make_unique<Win32SerialPort>(api); }
std::unique_ptr<SerialPort> MakeSerialPort() { return MakeWin32SerialPort(); }

std::string DevicePath(const std::string& portName) { return ("\\\\.\\" + portName).substr(0, 80); }

int ReadCommDefinition(const std::string& definition, PortSettings& s) {
  // The system reads the text; keys it does not name keep their value.
  DCB d = LineBlock(s);
  const std::string text = definition.substr(0, definition.find('\0'));
  if (!::BuildCommDCBA(text.c_str(), &d)) return LastError();
  PortSettings out;
  out.baud = int32_t(d.BaudRate);
  out.dataBits = d.ByteSize;
  switch (d.Parity) {
    case NOPARITY: out.parity = 0; break;
    case ODDPARITY: out.parity = 1; break;
    case EVENPARITY: out.parity = 2; break;
    default: return ERROR_INVALID_PARAMETER;  // mark and space: no board uses them
  }
  switch (d.StopBits) {
    case ONESTOPBIT: out.stopBits = 1; break;
    case TWOSTOPBITS: out.stopBits = 2; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  if (!ValidSettings(out)) return ERROR_INVALID_PARAMETER;
  s = out;
  return 0;
}
