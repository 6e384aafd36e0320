// SPDX-License-Identifier: MIT
#pragma once
// The painted cells of the text layer, by what they show, and the copy of one
// into the layer image.
#include <QFont>
#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/cell_key.h"

// Painted cells by key: cw*ch pixels each, kept in blocks that never move,
// found through an open-addressing table (linear probing, at most half full).
// Colour-heavy output could grow it without end: it starts afresh when it
// reaches its budget.
class GlyphCache {
 public:
  static constexpr size_t kTilesPerBlock = 256;
  static constexpr size_t kTileBudgetBytes = 32u << 20;

  // The screen font (in each FontStyle) and the cell size; forgets every tile.
  void setFont(const QFont& font, int cellWidth, int cellHeight);

  // The pixels of a cell showing `key`, painted on first use. A pointer stays
  // valid until the cache is cleared (by clear(), setFont() or a tile that
  // would pass the budget).
  const uint32_t* tile(CellKey key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(key); slots_[i].key != kNoCell; i = (i + 1) & mask)
      if (slots_[i].key == key) return slots_[i].tile;
    return paint(key);
  }

  void clear();
  size_t count() const { return count_; }

 private:
  struct Slot {
    CellKey key = kNoCell;
    const uint32_t* tile = nullptr;
  };
  size_t slotOf(CellKey key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - slotBits_)); }
  void growSlots();
  const uint32_t* paint(CellKey key);

  std::array<QFont, 16> styled_;  // the screen font in each FontStyle
  int ascent_ = 0;
  int cw_ = 8, ch_ = 16;
  std::vector<Slot> slots_ = std::vector<Slot>(4096);
  int slotBits_ = 12;
  std::vector<std::unique_ptr<uint32_t[]>> blocks_;
  size_t count_ = 0;
};

namespace glyph_detail {
template <int W>
inline void blitFixed(uchar* dst, qsizetype bpl, const uint32_t* src, int ch) {
  for (int y = 0; y < ch; ++y, dst += bpl, src += W) std::memcpy(dst, src, W * 4);
}
}  // namespace glyph_detail

// Copies one tile into the layer; the usual 8-pixel cell gets a copy of
// fixed size, which the compiler turns into two vector moves per line.
inline void BlitTile(uchar* dst, qsizetype bpl, const uint32_t* src, int cw, int ch) {
  switch (cw) {
    case 8:
      glyph_detail::blitFixed<8>(dst, bpl, src, ch);
      break;
    case 16:
      glyph_detail::blitFixed<16>(dst, bpl, src, ch);
      break;
    default:
      for (int y = 0; y < ch; ++y, dst += bpl, src += cw) std::memcpy(dst, src, size_t(cw) * 4);
      break;
  }
}
