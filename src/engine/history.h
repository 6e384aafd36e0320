// SPDX-License-Identifier: MIT
#pragma once
// The rows that scrolled off the top of the whole screen, oldest first, as
// text: TextGrid bytes with the trailing blanks removed, or a row of the
// xterm screen as UTF-8. A ring of fixed 80-byte rows and their lengths, so
// keeping a row is one small copy and the history never moves once
// allocated; at the limit the oldest row goes. A row that does not fit its
// 80 bytes (characters beyond ASCII) keeps its text in a string of its own
// beside the slot.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/term_state.h"

class History {
 public:
  static constexpr int kDefaultLines = 10000;
  static constexpr int kMaxLines = 100000;

  explicit History(int capacity = kDefaultLines);

  // 0 turns the history off; values are clamped to 0..kMaxLines. Shrinking
  // keeps the newest rows.
  void setCapacity(int lines);
  int capacity() const { return cap_; }
  int size() const { return count_; }
  // What the rows take in memory.
  size_t storageBytes() const {
    return (rows_ ? size_t(cap_) * (kCols + 1) : 0) + (long_ ? size_t(cap_) * sizeof(std::string) : 0) + longBytes_;
  }

  // Keeps one screen row (kCols TextGrid bytes).
  void push(const char* row);
  // Keeps one row given as UTF-8 text; trailing blanks are removed.
  void pushText(std::string_view text);
  void clear();

  // Row i, 0 the oldest; without trailing blanks.
  std::string_view line(int i) const;

  // Run by ClearTextLayer as well: the owner clears the screen of the other
  // emulation there while it is shown.
  std::function<void()> textLayerCleared;

 private:
  void allocate();
  int nextSlot();
  int slotOf(int i) const;
  void dropLong(int slot);

  // A length of kLongRow: the row's text is in long_[slot].
  static constexpr uint8_t kLongRow = 0xFF;

  int cap_ = 0;
  int first_ = 0;  // storage slot of the oldest row
  int count_ = 0;
  std::unique_ptr<char[]> rows_;      // cap_ * kCols bytes, allocated on the first row
  std::unique_ptr<uint8_t[]> lens_;   // cap_ lengths
  std::unique_ptr<std::string[]> long_;  // cap_ strings, allocated on the first long row
  size_t longBytes_ = 0;                 // what the long rows hold
};
