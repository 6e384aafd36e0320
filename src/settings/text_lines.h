// SPDX-License-Identifier: MIT
#pragma once
// Splits a file's bytes into lines ended by CR LF, LF or CR alone; a last
// line without an end still counts.
#include <string_view>

class TextLines {
 public:
  explicit TextLines(std::string_view bytes) : rest_(bytes) {}

  // The next line without its end; false once the bytes are used up.
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t i = rest_.find_first_of("\r\n");
    line = rest_.substr(0, i);
    if (i == std::string_view::npos) {
      rest_ = {};
    } else {
      const bool crlf = rest_[i] == '\r' && i + 1 < rest_.size() && rest_[i + 1] == '\n';
      rest_.remove_prefix(i + (crlf ? 2 : 1));
    }
    return true;
  }

 private:
  std::string_view rest_;
};
