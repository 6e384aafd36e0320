// SPDX-License-Identifier: MIT
#include "render/glyph_cache.h"

#include <QFontMetrics>
#include <QPainter>

#include "engine/glyph_table.h"
#include "render/screen_font.h"

namespace {
QRgb toQRgb(Rgb c) { return qRgb(rgbRed(c), rgbGreen(c), rgbBlue(c)); }
}  // namespace

void GlyphCache::setFont(const QFont& font, int cellWidth, int cellHeight) {
  // There is one font per combination of the four style bits, indexed by the key's style.
  for (int s = 0; s < 16; ++s) {
    styled_[s] = font;
    ApplyFontStyle(styled_[s], s);
  }
  ascent_ = QFontMetrics(font).ascent();
  cw_ = cellWidth;
  ch_ = cellHeight;
  clear();
}

void GlyphCache::clear() {
  // This frees every block, so every tile pointer handed out before is invalid afterwards. The
  // slot count 4096 must match slotBits_ 12.
  slots_.assign(4096, Slot{});
  slotBits_ = 12;
  blocks_.clear();
  count_ = 0;
}

void GlyphCache::growSlots() {
  // This doubles the table and reinserts each key at its hash for the new width. The tiles stay
  // where they are; only their slots change.
  std::vector<Slot> old(size_t(1) << (slotBits_ + 1));
  old.swap(slots_);
  ++slotBits_;
  const size_t mask = slots_.size() - 1;
  for (const Slot& o : old) {
    if (o.key == kNoCell) continue;
    size_t i = slotOf(o.key);
    while (slots_[i].key != kNoCell) i = (i + 1) & mask;
    slots_[i] = o;
  }
}

// A cell is painted exactly as the text would be drawn straight onto the
// layer at the cell's top-left with an opaque background, clipped to the cell.
const uint32_t* GlyphCache::paint(CellKey key) {
  const size_t px = size_t(cw_) * size_t(ch_);
  // With 8x16 cells (512 bytes each), the cache starts afresh once 65536 tiles are held.
  if ((count_ + 1) * px * 4 > kTileBudgetBytes) clear();
  // The table is kept at most half full, so every probe meets an empty slot.
  if ((count_ + 1) * 2 > slots_.size()) growSlots();
  const size_t mask = slots_.size() - 1;
  size_t i = slotOf(key);
  while (slots_[i].key != kNoCell) i = (i + 1) & mask;
  // A block is added only when the last one is full. Blocks never move, so earlier tile pointers
  // stay valid.
  if (count_ == blocks_.size() * kTilesPerBlock) blocks_.push_back(std::make_unique<uint32_t[]>(kTilesPerBlock * px));
  uint32_t* out = blocks_.back().get() + (count_ % kTilesPerBlock) * px;
  ++count_;
  slots_[i] = Slot{key, out};

  QImage t(reinterpret_cast<uchar*>(out), cw_, ch_, cw_ * 4, QImage::Format_RGB32);
  t.fill(toQRgb(keyBg(key)));
  const uint8_t g = keyGlyph(key);
  // Codes above 126 map through GlyphTable. Codes of 32 and below paint only the background,
  // except a styled space.
  if (g > 32) {
    const QChar c = g <= 126 ? QChar(g) : QChar(GlyphTable[g - 127]);
    QPainter p(&t);
    p.setFont(styled_[keyStyle(key)]);
    p.setPen(QColor::fromRgb(toQRgb(keyFg(key))));
    p.drawText(0, ascent_, QString(c));
  } else if (g == 32 && (keyStyle(key) & (StyleUnderline | StyleStrikeOut))) {
    // A space still carries its underline or strike-out line.
    QPainter p(&t);
    p.setFont(styled_[keyStyle(key)]);
    p.setPen(QColor::fromRgb(toQRgb(keyFg(key))));
    p.drawText(0, ascent_, QStringLiteral(" "));
  }
  return out;
}
