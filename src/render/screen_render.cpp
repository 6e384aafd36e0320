// SPDX-License-Identifier: MIT
#include "render/screen_render.h"

#include <algorithm>
#include <array>

#include "engine/screen.h"
#include "render/glyph_cache.h"
#include "render/screen_font.h"

namespace {
constexpr int kCells = kCols * kRows;
}  // namespace

struct ScreenRenderer::Impl {
  QFont font;
  int cw = 8, ch = 16;
  QImage img;
  std::array<CellKey, kCells> shown;  // what the image holds, by screen position
  uint64_t imageVersion = 0;
  GlyphCache glyphs;
};

ScreenRenderer::ScreenRenderer(Screen& screen) : d(std::make_unique<Impl>()), screen_(screen) {
  const QFont font = ResolveScreenFont(QStringLiteral("Terminal"), 9, 0);
  const QSize cell = MeasureCell(font);
  setFont(font, cell.width(), cell.height());
}

ScreenRenderer::~ScreenRenderer() = default;

void ScreenRenderer::setFont(const QFont& font, int cellWidth, int cellHeight) {
  d->font = font;
  d->cw = std::max(1, cellWidth);
  d->ch = std::max(1, cellHeight);
  d->img = QImage(kCols * d->cw, kRows * d->ch, QImage::Format_RGB32);
  d->img.fill(Qt::black);
  d->glyphs.setFont(font, d->cw, d->ch);
  d->shown.fill(kNoCell);
  screen_.setFontMetrics(font.family().toStdString(), d->cw, d->ch);
  screen_.markAllDirty();
}

const QFont& ScreenRenderer::font() const { return d->font; }
int ScreenRenderer::CellWidth() const { return d->cw; }
int ScreenRenderer::CellHeight() const { return d->ch; }

const QImage& ScreenRenderer::render() {
  if (!screen_.hasDirty()) return d->img;
  const int cw = d->cw;
  const int ch = d->ch;
  uchar* bits = d->img.bits();
  const qsizetype bpl = d->img.bytesPerLine();
  const size_t tileBytes = size_t(cw) * size_t(ch) * 4;
  // Cells so large that a row's tiles could overflow the cache are copied
  // one by one.
  const bool ahead = kCols * tileBytes * 2 <= GlyphCache::kTileBudgetBytes;
  std::array<const uint32_t*, kCols> tiles;
  std::array<int, kCols> cols;
  for (int r = 0; r < kRows; ++r) {
    if (!screen_.rowDirty(r + 1)) continue;
    uchar* rowBits = bits + qsizetype(r) * ch * bpl;
    const CellKey* cells = screen_.cellRow(r + 1);
    CellKey* shown = &d->shown[size_t(r) * kCols];
    // Find the row's tiles first and ask for their pixels early: with many
    // colours the cache holds more tiles than the processor's caches do, and
    // the copies would otherwise wait for each tile in turn. A cache that
    // would fill up within the row starts afresh before it, so that no tile
    // found for the row is freed before it is copied.
    if (ahead && (d->glyphs.count() + kCols) * tileBytes > GlyphCache::kTileBudgetBytes) d->glyphs.clear();
    int n = 0;
    for (int c = 0; c < kCols; ++c) {
      const CellKey key = cells[c];
      if (shown[c] == key) continue;
      shown[c] = key;
      const uint32_t* t = d->glyphs.tile(key);
      if (!ahead) {
        BlitTile(rowBits + qsizetype(c) * cw * 4, bpl, t, cw, ch);
        continue;
      }
      for (size_t off = 0; off < tileBytes; off += 64) __builtin_prefetch(reinterpret_cast<const char*>(t) + off);
      tiles[size_t(n)] = t;
      cols[size_t(n++)] = c;
    }
    for (int i = 0; i < n; ++i) BlitTile(rowBits + qsizetype(cols[size_t(i)]) * cw * 4, bpl, tiles[size_t(i)], cw, ch);
  }
  screen_.clearDirty();
  ++d->imageVersion;
  return d->img;
}

const QImage& ScreenRenderer::image() const { return d->img; }
uint64_t ScreenRenderer::imageVersion() const { return d->imageVersion; }
