// SPDX-License-Identifier: MIT
#include "engine/history.h"

#include <algorithm>
#include <cstring>


History::History(int capacity) { setCapacity(capacity); }

void History::allocate() {
  // Called from nextSlot when the first row arrives, so a history that is never used takes no row
  // storage.
  rows_ = std::make_unique<char[]>(size_t(cap_) * kCols);
  lens_ = std::make_unique<uint8_t[]>(size_t(cap_));
}

void History::setCapacity(int lines) {
  lines = std::clamp(lines, 0, kMaxLines);
  if (lines == cap_) return;
  // With no rows, or with the history turned off, there is nothing to copy, and the next push
  // allocates storage at the new size.
  if (count_ == 0 || lines == 0) {
    // Nothing to carry over: the storage comes with the first row.
    cap_ = lines;
    first_ = count_ = 0;
    rows_.reset();
    lens_.reset();
    long_.reset();
    longBytes_ = 0;
    return;
  }
  // A changed limit is rare (the options file at start); copy the newest
  // rows that fit into fresh storage.
  const int keep = std::min(count_, lines);
  auto rows = std::make_unique<char[]>(size_t(lines) * kCols);
  auto lens = std::make_unique<uint8_t[]>(size_t(lines));
  std::unique_ptr<std::string[]> longRows;
  size_t longBytes = 0;
  for (int i = 0; i < keep; ++i) {
    const std::string_view l = line(count_ - keep + i);
    if (l.size() > size_t(kCols)) {
      if (!longRows) longRows = std::make_unique<std::string[]>(size_t(lines));
      longRows[size_t(i)] = std::string(l);
      longBytes += l.size();
      lens[size_t(i)] = kLongRow;
      continue;
    }
    std::memcpy(&rows[size_t(i) * kCols], l.data(), l.size());
    lens[size_t(i)] = uint8_t(l.size());
  }
  rows_ = std::move(rows);
  lens_ = std::move(lens);
  long_ = std::move(longRows);
  longBytes_ = longBytes;
  cap_ = lines;
  first_ = 0;
  count_ = keep;
}

// The returned slot is the one after the newest, wrapping. With cap_ 3, first_ 1 and count_ 3 the
// slot is 4-3 = 1, the oldest row's slot, and first_ moves on to 2.
int History::nextSlot() {
  if (!rows_) allocate();
  int slot = first_ + count_;
  if (slot >= cap_) slot -= cap_;
  if (count_ == cap_) {
    // Full: the oldest row's slot takes the new one.
    if (++first_ == cap_) first_ = 0;
  } else {
    ++count_;
  }
  return slot;
}

void History::dropLong(int slot) {
  std::string& s = long_[size_t(slot)];
  longBytes_ -= s.size();
  // Swapping with an empty string frees the string's buffer, which clear() would not do, and
  // longBytes_ stays equal to what the long rows hold.
  std::string().swap(s);
}

void History::push(const char* row) {
  if (cap_ == 0) return;
  int len = kCols;
  while (len > 0 && uint8_t(row[len - 1]) <= 32) --len;
  const int slot = nextSlot();
  // A reused slot may still hold a long row; its string is freed and its bytes taken off
  // longBytes_ before the slot is overwritten.
  if (lens_[size_t(slot)] == kLongRow) dropLong(slot);
  std::memcpy(&rows_[size_t(slot) * kCols], row, size_t(len));
  lens_[size_t(slot)] = uint8_t(len);
}

void History::pushText(std::string_view text) {
  if (cap_ == 0) return;
  while (!text.empty() && uint8_t(text.back()) <= 32) text.remove_suffix(1);
  const int slot = nextSlot();
  if (lens_[size_t(slot)] == kLongRow) dropLong(slot);
  // Up to 80 bytes fit the slot; the length is then at most 80, so it never equals the kLongRow
  // mark 0xFF.
  if (text.size() <= size_t(kCols)) {
    std::memcpy(&rows_[size_t(slot) * kCols], text.data(), text.size());
    lens_[size_t(slot)] = uint8_t(text.size());
    return;
  }
  if (!long_) long_ = std::make_unique<std::string[]>(size_t(cap_));
  long_[size_t(slot)].assign(text);
  longBytes_ += text.size();
  lens_[size_t(slot)] = kLongRow;
}

void History::clear() {
  count_ = 0;
  first_ = 0;
  long_.reset();
  longBytes_ = 0;
  // Row storage is kept; the lengths are zeroed so that no slot is read as long now that long_ is
  // gone.
  if (lens_) std::fill_n(lens_.get(), cap_, uint8_t(0));
}

int History::slotOf(int i) const {
  int slot = first_ + i;
  if (slot >= cap_) slot -= cap_;
  return slot;
}

std::string_view History::line(int i) const {
  if (i < 0 || i >= count_) return {};
  const int slot = slotOf(i);
  // The view points into the history's storage and may change after the next push, clear or
  // setCapacity.
  if (lens_[size_t(slot)] == kLongRow) return long_[size_t(slot)];
  return {&rows_[size_t(slot) * kCols], lens_[size_t(slot)]};
}
