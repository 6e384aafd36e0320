// SPDX-License-Identifier: MIT
#include "serial/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

#include "serial/connection.h"
#include "serial/port.h"
#include "serial/ports.h"
#include "serial/serial_worker.h"

namespace {
const std::string kMargin = "      ";
}

// Gives the system's own text for an error code: on Windows the wide message is turned into UTF-8,
// elsewhere strerror_r supplies it.
std::string SystemErrorText(int code) {
#ifdef _WIN32
  // Wide, then UTF-8 like every other text here: a localised system's text
  // keeps its accents.
  wchar_t wide[512] = {};
  // n is the count of wide characters written, 0 when the code has no message; the size query
  // below then gives 0 and the text comes back empty.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                                 wide, sizeof wide / sizeof wide[0], nullptr);
  // The first conversion, with no output buffer, only measures the UTF-8 length. The second fills
  // the string. Passing n keeps a terminating zero out of the text.
  std::string text(size_t(WideCharToMultiByte(CP_UTF8, 0, wide, int(n), nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, int(n), text.data(), int(text.size()), nullptr, nullptr);
  // The system ends its texts with a line break; the message puts quotes around it.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
#else
  char buf[256] = {};
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return s ? std::string(s) : std::string(buf);
#endif
}

namespace {

// Whether a port call's code means that the device itself went away.
bool DeviceGoneCode(int err) {
#ifdef _WIN32
  // Chooses whether WorkerFailureText adds the line saying the device has gone away.
  return err == ERROR_BAD_COMMAND || err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_OPERATION_ABORTED ||
         err == ERROR_NOT_READY;
#else
  return err == EIO || err == ENXIO || err == ENODEV;
#endif
}

// Codes for a device another holder has open. PortErrorText adds "is in use by another program"
// for them only when a port name is known.
bool BusyCode(int err) {
#ifdef _WIN32
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
#else
  return err == EBUSY;
#endif
}

}  // namespace

// The code in parentheses, two spaces, then the system's text in quotes. Example: code 5 gives
// "(5)  " followed by the quoted text.
std::string ReasonText(int code) { return "(" + std::to_string(code) + ")  \x22" + SystemErrorText(code) + "\x22"; }

std::string PortErrorText(const std::string& step, int code, const std::string& portName) {
  // Lines are split by "\r": the failed step, then the reason, then the port line only when
  // portName is not empty.
  std::string text = "Serial I/O error: " + step + " failed" + "\r" + ReasonText(code);
  if (!portName.empty()) {
    text += "\rPort: " + portName;
    if (BusyCode(code)) text += " is in use by another program";
  }
  return text;
}

// code picks the heading; a code outside kQueueFailed..kWriteException keeps the generic heading.
// err is the system's code, and 0 leaves out the reason line.
std::string WorkerFailureText(int32_t code, int err, const std::string& portName) {
  const char* what = "Serial port call failed";
  switch (code) {
    case kQueueFailed: what = "Could not ask the serial port for received data"; break;
    case kQueueException: what = "Asking the serial port for received data raised an exception"; break;
    case kReadFailed: what = "Reading from the serial port failed"; break;
    case kReadException: what = "Reading from the serial port raised an exception"; break;
    case kWriteFailed: what = "Writing to the serial port failed"; break;
    case kWriteException: what = "Writing to the serial port raised an exception"; break;
    default: break;
  }
  // Every line is framed by kMargin. The text is a blank line, the heading, the port name, the
  // optional reason and a blank line. Then comes the device-gone line when err calls for it, and
  // always the closing advice.
  std::string text = "\r" + kMargin + what + ":" + kMargin + "\r" + kMargin + portName + kMargin + "\r";
  if (err != 0) text += kMargin + ReasonText(err) + kMargin + "\r";
  text += "\r";
  if (DeviceGoneCode(err))
    text += kMargin + "The device has gone away (unplugged or reset)." + kMargin + "\r";
  text += kMargin + "The port was closed; connect again when it is back." + kMargin + "\r";
  return text;
}

std::string PortExceptionText(const std::string& step) { return "Serial I/O error: " + step + " exception"; }

std::string DeviceMissingText(const std::string& portName) {
  return "\r      Serial device symlink missing:      \r      " + portName + kMargin + "\r" + "\r" + kMargin +
         "If you are using a USB to serial bridge," + kMargin + "\r" + kMargin +
         "please check that the USB cable has not" + kMargin + "\r" + kMargin + "been unplugged." + kMargin +
         "\r";
}

// Only stages 1, 6, 7 and 8 have names; any other shows "other". A direction is named only when
// exactly one of inRead and inWrite is 1. Example: (6, 1, 0) gives "(Serial Receive)" and "Read
// Data".
std::string BusyReportText(int32_t stage, int32_t inRead, int32_t inWrite) {
  const char* function = "other";
  switch (stage) {
    case 1: function = "Close Device"; break;
    case 6: function = "Read Data"; break;
    case 7: function = "Write Data"; break;
    case 8: function = "Check Rx Queue"; break;
    default: break;
  }
  std::string direction;
  if (inRead != inWrite) {
    if (inRead == 1) direction = "(Serial Receive) ";
    else if (inWrite == 1) direction = "(Serial Transmit) ";
  }
  return "\r      Communications System " + direction + "is Busy" + kMargin + "\r\r" + kMargin +
         "Waiting on function:  " + function + kMargin + "\r" + kMargin + "Please wait 30 seconds, then try again" +
         kMargin + "\r";
}

// The meaning of d depends on the code. For the log codes d[0] is the system code. For the
// font-too-large code d holds the needed width and height, then the width and height available.
// For the busy code d holds BusyStage, SerialInRead and SerialInWrite.
std::string PendingErrorText(int32_t code, const std::array<int32_t, 4>& d, const std::string& logFileName,
                             const std::string& portName) {
  auto n = [](int32_t v) { return std::to_string(v); };
  // The system's reason, where the raiser left its code.
  const std::string reason = d[0] != 0 ? kMargin + ReasonText(d[0]) + kMargin + "\r" : std::string();
  // Worker failures are checked before the switch and use d[0] as their system code.
  if (code >= kQueueFailed && code <= kWriteException) return WorkerFailureText(code, d[0], portName);
  switch (code) {
    case kErrLogAppend:
      return "\r      Failed to Append to existing Log File:      \r      " + logFileName + kMargin + "\r" + reason;
    case kErrLogCreate:
      return "\r      Could not create new Log File:      \r      " + logFileName + kMargin + "\r" + reason;
    case kErrLogWrite:
      return "\r      Failed to write to Log File, its end is lost:      \r      " + logFileName + kMargin + "\r" + reason;
    case kErrFontTooSmall:
      return "\r      Selected font size is too small      \r";
    case kErrFontTooLarge:
      return "\r      Selected font size is too large      \r\r      need: " + n(d[0]) + " x " + n(d[1]) + " pixels" +
             kMargin + "\r" + kMargin + "have: " + n(d[2]) + " x " + n(d[3]) + " pixels" + kMargin + "\r";
    case kErrBusy:
      return BusyReportText(d[0], d[1], d[2]);
    case kErrControlString:
      return "\r      Missing Decimal Digit(s) following  \x22/\x22  Character      \r\r      Enter  //  if a single  / "
             " character is required,      \r      otherwise there must be at least ONE decimal      \r      digit "
             "after each  /  character.  Any digits beyond      \r      the 3rd are treated as plain text.      \r";
    default:
      // Any other code still shows all four data words.
      return "\r      An unknown error (" + n(code) + ") has occured" + kMargin + "\r" + kMargin + "data : " + n(d[0]) +
             ", " + n(d[1]) + ", " + n(d[2]) + ", " + n(d[3]) + kMargin + "\r";
  }
}

// Off Windows, stat follows symbolic links, so a by-id link whose target has gone counts as
// missing.
bool PathExists(const std::string& path) {
#ifdef _WIN32
  // A device path (\\.\COM3) is no file: ask for the port by its name.
  static const std::string kDevicePrefix = "\\\\.\\";
  // Example: "\\.\COM3" is asked for as "COM3".
  if (path.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) return PortPresent(path.substr(kDevicePrefix.size()));
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
#endif
}

bool ErrorReporter::DeviceGone() const {
  // False whenever the connection is not in this state. The deviceExists hook is used when set,
  // PathExists otherwise.
  if (link_.ConnState.load(std::memory_order_acquire) != 2) return false;
  const std::string path = DevicePath(connection_.LinkPort);
  return !(deviceExists ? deviceExists(path) : PathExists(path));
}

std::vector<std::string> ErrorReporter::Tick() {
  std::vector<std::string> out;

  if (DeviceGone()) {
    const std::string port = connection_.LinkPort;
    // Drops queued bytes, keeps the worker away and closes the device. It also clears LinkPort,
    // which is why the name was copied first.
    connection_.ClosePort();
    // The worker may have met the same loss between the look at the line
    // above and the close: then its failure, handled below, is the one
    // report of it.
    const int32_t pending = link_.PendingError.load(std::memory_order_acquire);
    // Only peeks at the code: it is left in place, so TakeError below still takes and reports it.
    const bool workerSawIt = pending >= kQueueFailed && pending <= kWriteException;
    if (!workerSawIt && !(deviceLost && deviceLost())) out.push_back(DeviceMissingText(port));
  }

  // Taken (code and numbers together) and cleared before the box opens: a
  // code raised while it is up is shown by a later tick.
  std::array<int32_t, 4> data{};
  // 0 means nothing is pending; data is filled only along with a code.
  const int32_t code = link_.TakeError(data);
  if (code == 0) return out;
  const bool workerFailure = code >= kQueueFailed && code <= kWriteException;
  // deviceLost is asked only for worker failures. When it answers true, the automatic reconnect
  // takes over and the text is dropped.
  const bool quiet = workerFailure && deviceLost && deviceLost();
  // The worker leaves the port's name with the connection when it fails.
  const std::string port = !connection_.LinkPort.empty() ? connection_.LinkPort : connection_.LastPort;
  const std::string text = PendingErrorText(code, data, logFileName ? logFileName() : std::string(), port);
  if (!quiet) out.push_back(text);
  return out;
}
