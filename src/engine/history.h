// SPDX-License-Identifier: MIT
#pragma once
// The rows that scrolled off the top of the whole screen, oldest first, as
// text: TextGrid bytes with the trailing blanks removed. A ring of fixed
// 80-byte rows and their lengths, so keeping a row is one small copy and the
// history never moves once allocated; at the limit the oldest row goes.
#include <cstddef>
#include <cstdint>
#include <memory>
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
  size_t storageBytes() const { return rows_ ? size_t(cap_) * (kCols + 1) : 0; }

  // Keeps one screen row (kCols TextGrid bytes).
  void push(const char* row);
  void clear() { count_ = 0; }

  // Row i, 0 the oldest; without trailing blanks.
  std::string_view line(int i) const;

 private:
  void allocate();

  int cap_ = 0;
  int first_ = 0;  // storage slot of the oldest row
  int count_ = 0;
  std::unique_ptr<char[]> rows_;      // cap_ * kCols bytes, allocated on the first row
  std::unique_ptr<uint8_t[]> lens_;   // cap_ lengths
};
