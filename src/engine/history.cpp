// SPDX-License-Identifier: MIT
#include "engine/history.h"

#include <algorithm>
#include <cstring>


History::History(int capacity) { setCapacity(capacity); }

void History::allocate() {
  rows_ = std::make_unique<char[]>(size_t(cap_) * kCols);
  lens_ = std::make_unique<uint8_t[]>(size_t(cap_));
}

void History::setCapacity(int lines) {
  lines = std::clamp(lines, 0, kMaxLines);
  if (lines == cap_) return;
  if (count_ == 0 || lines == 0) {
    // Nothing to carry over: the storage comes with the first row.
    cap_ = lines;
    first_ = count_ = 0;
    rows_.reset();
    lens_.reset();
    return;
  }
  // A changed limit is rare (the options file at start); copy the newest
  // rows that fit into fresh storage.
  const int keep = std::min(count_, lines);
  auto rows = std::make_unique<char[]>(size_t(lines) * kCols);
  auto lens = std::make_unique<uint8_t[]>(size_t(lines));
  for (int i = 0; i < keep; ++i) {
    const std::string_view l = line(count_ - keep + i);
    std::memcpy(&rows[size_t(i) * kCols], l.data(), l.size());
    lens[size_t(i)] = uint8_t(l.size());
  }
  rows_ = std::move(rows);
  lens_ = std::move(lens);
  cap_ = lines;
  first_ = 0;
  count_ = keep;
}

void History::push(const char* row) {
  if (cap_ == 0) return;
  if (!rows_) allocate();
  int len = kCols;
  while (len > 0 && uint8_t(row[len - 1]) <= 32) --len;
  int slot = first_ + count_;
  if (slot >= cap_) slot -= cap_;
  if (count_ == cap_) {
    // Full: the oldest row's slot takes the new one.
    if (++first_ == cap_) first_ = 0;
  } else {
    ++count_;
  }
  std::memcpy(&rows_[size_t(slot) * kCols], row, size_t(len));
  lens_[size_t(slot)] = uint8_t(len);
}

std::string_view History::line(int i) const {
  if (i < 0 || i >= count_) return {};
  int slot = first_ + i;
  if (slot >= cap_) slot -= cap_;
  return {&rows_[size_t(slot) * kCols], lens_[size_t(slot)]};
}
