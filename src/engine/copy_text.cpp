// SPDX-License-Identifier: MIT
#include "engine/copy_text.h"

#include <cstdint>

#include "engine/history.h"
#include "engine/screen.h"
#include "engine/xterm_screen.h"

// Each byte below 32 becomes a space before trimming, so a row ending in a tab or other control
// byte loses it with the blanks; bytes 128 and up are kept as they are, which leaves UTF-8 rows
// intact.
std::string CopyViewLine(std::string_view row) {
  std::string line(row);
  for (char& c : line) {
    if (uint8_t(c) < 32) c = ' ';
  }
  while (!line.empty() && uint8_t(line.back()) <= 32) line.pop_back();
  return line;
}

std::string CopyViewText(const Screen& screen, const History* history) {
  std::string text;
  if (history) {
    // A guess of 40 bytes per history row, plus each screen row with its LF, so most appends need
    // no reallocation.
    text.reserve(size_t(history->size()) * 40 + kRows * (kCols + 1));
    for (int i = 0; i < history->size(); ++i) {
      text.append(CopyViewLine(history->line(i)));
      text.push_back('\n');
    }
  }
  // Every history row already ends in LF, so the first screen row follows directly; LF goes only
  // between screen rows, leaving no final line break.
  for (int row = 1; row <= kRows; ++row) {
    if (row > 1) text.push_back('\n');
    text.append(CopyViewLine(screen.gridRow(row)));
  }
  return text;
}

std::string CopyViewText(const XtermScreen& screen, const History* history) {
  std::string text;
  if (history) {
    for (int i = 0; i < history->size(); ++i) {
      text.append(CopyViewLine(history->line(i)));
      text.push_back('\n');
    }
  }
  // The xterm screen numbers its rows from 0, where Screen numbers them from 1.
  for (int row = 0; row < kRows; ++row) {
    if (row > 0) text.push_back('\n');
    text.append(CopyViewLine(screen.rowText(row)));
  }
  return text;
}
