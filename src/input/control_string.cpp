// SPDX-License-Identifier: MIT
#include "input/control_string.h"

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Copies text as it stands, turning "//" into "/" and a "/" with up to three digits into one byte:
// "/300x" gives byte 44 (300 mod 256) then "x", and "/1234" gives byte 123 then "4".
std::optional<std::string> DecodeControlString(std::string_view text) {
  std::string r;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '/') {
      r += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '/') {
      r += '/';
      i += 2;
      continue;
    }
    // At most three digits; a fourth is ordinary text.
    int value = 0;
    size_t j = i + 1;
    while (j < text.size() && j < i + 4 && isDigit(text[j])) value = value * 10 + (text[j++] - '0');
    // A "/" followed by no digit, including one that ends the text, makes the whole decode fail.
    if (j == i + 1) return std::nullopt;
    r += char(value % 256);
    i = j;
  }
  return r;
}
