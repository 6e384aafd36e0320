// SPDX-License-Identifier: MIT
#include "transfer/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#ifdef _WIN32
// A log is binary: no CR is put before an LF.
constexpr int kOpenAppend = O_WRONLY | O_APPEND | O_BINARY;
#else
constexpr int kOpenAppend = O_WRONLY | O_APPEND | O_CLOEXEC;
#endif

#include "serial/errors.h"
#include "serial/link.h"

LogFile::LogFile(TermState& st, Link& link) : st_(st), link_(link) {}

LogFile::~LogFile() { CloseQuietly(); }

void LogFile::CloseQuietly() {
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
}

void LogFile::CloseChecked() {
  if (!file_) return;
  // What is still buffered goes out now; on a full disk this is where the
  // end of the log is lost.
  bool failed = false;
  int err = 0;
  if (std::fflush(file_) != 0) {
    failed = true;
    err = errno;
  }
  if (std::fclose(file_) != 0 && !failed) {
    failed = true;
    err = errno;
  }
  file_ = nullptr;
  if (failed) link_.RaiseError(kErrLogWrite, err);
}

void LogFile::StartLog(const std::string& path) {
  if (path.empty()) return;
  CloseChecked();
  name_ = path;
  lineStart_ = true;
  file_ = std::fopen(path.c_str(), "wb");
  const int err = file_ ? 0 : errno;
  st_.Logging = file_ != nullptr;
  if (!st_.Logging) {
    CloseQuietly();
    link_.RaiseError(kErrLogCreate, err);  // the report gives the system's reason
  }
}

void LogFile::StopLog() {
  st_.Logging = false;
  CloseChecked();
}

void LogFile::ResumeLog() {
  if (name_.empty()) return;
  CloseChecked();
  lineStart_ = true;
  // Appending never creates the file: a log that has gone is an error.
  const int fd = ::open(name_.c_str(), kOpenAppend);
  int err = fd >= 0 ? 0 : errno;
  if (fd >= 0) {
    file_ = ::fdopen(fd, "ab");
    if (!file_) {
      err = errno;
      ::close(fd);
    }
  }
  st_.Logging = file_ != nullptr;
  if (!st_.Logging) {
    CloseQuietly();
    link_.RaiseError(kErrLogAppend, err);
  }
}

void LogFile::LogChar(uint8_t b) {
  if (!st_.Logging || !file_) return;
  if (!(b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 126))) return;
  Put(b);
}

void LogFile::LogXterm(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    // CAN and SUB cut any sequence short, as the emulation does.
    if ((b == 0x18 || b == 0x1A) && filter_ != Filter::Ground) {
      filter_ = Filter::Ground;
      continue;
    }
    switch (filter_) {
      case Filter::Ground:
        if (b == 27) filter_ = Filter::Esc;
        else if (b == 9 || b == 10 || b == 13 || (b >= 32 && b != 127)) {
          if (st_.Logging && file_) Put(b);
        }
        break;
      case Filter::Esc:
        if (b == '[') filter_ = Filter::Csi;
        else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') filter_ = Filter::String;
        else if (b >= 0x20 && b <= 0x2F) filter_ = Filter::EscIntermediate;
        else if (b != 27 && b >= 0x20) filter_ = Filter::Ground;
        break;
      case Filter::EscIntermediate:
        if (b == 27) filter_ = Filter::Esc;
        else if (b >= 0x30 && b <= 0x7E) filter_ = Filter::Ground;
        break;
      case Filter::Csi:
        if (b == 27) filter_ = Filter::Esc;
        else if (b >= 0x40 && b <= 0x7E) filter_ = Filter::Ground;
        break;
      case Filter::String:
        if (b == 7) filter_ = Filter::Ground;
        else if (b == 27) filter_ = Filter::StringEsc;
        break;
      case Filter::StringEsc:
        // ESC \ ends the string; ESC and anything else starts a sequence.
        if (b == '\\') filter_ = Filter::Ground;
        else {
          filter_ = Filter::Esc;
          --i;  // the byte after ESC, looked at again as such
        }
        break;
    }
  }
}

void LogFile::Put(uint8_t b) {
  bool ok = true;
  const bool lineEnd = b == 13 || b == 10;
  if (timestamps && lineStart_ && !lineEnd) {
    const std::string stamp = LogStamp(clock());
    ok = std::fwrite(stamp.data(), 1, stamp.size(), file_) == stamp.size();
  }
  if (!lineEnd) lineStart_ = false;
  if (b == 13) lineStart_ = true;
  ok = ok && std::fputc(b, file_) != EOF;
  if (ok && b == 13) ok = std::fflush(file_) == 0;
  if (!ok) {
    st_.Logging = false;
    CloseQuietly();
  }
}

std::string LogStamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Whole seconds rounded down, also before 1970, and the milliseconds past them.
  const auto ms = floor<milliseconds>(t.time_since_epoch()).count();
  const auto secs = floor<seconds>(t.time_since_epoch()).count();
  const std::time_t whole = std::time_t(secs);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &whole);
#else
  localtime_r(&whole, &local);
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(ms - secs * 1000));
  return buf;
}
