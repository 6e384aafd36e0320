// SPDX-License-Identifier: MIT
#include "render/xterm_render.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "render/screen_font.h"
#include "engine/xterm_screen.h"

namespace {

uint32_t fromPal(Rgb c) { return (uint32_t(rgbRed(c)) << 16) | (uint32_t(rgbGreen(c)) << 8) | uint32_t(rgbBlue(c)); }

uint32_t blend(uint32_t a, uint32_t b) {
  // Halfway between two colours, channel by channel.
  return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F) + (a & b & 0x010101);
}

// What a painted cell looks like: the cache's key, and what each position
// of the image shows.
struct GlyphKey {
  char32_t ch = 0;
  std::array<char32_t, XtermCell::kMaxMarks> marks{};
  uint32_t fg = 0, bg = 0;
  uint8_t style = 0;  // FontStyleBits
  uint8_t width = 1;  // 1, 2 (a wide character's two cells), 0 for the right half
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = uint64_t(k.ch) * 0x9E3779B97F4A7C15ull;
    for (char32_t m : k.marks) h = (h ^ m) * 0x100000001B3ull;
    h ^= (uint64_t(k.fg) << 32 | k.bg) * 0xC2B2AE3D27D4EB4Full;
    h ^= uint64_t(k.style) << 8 | k.width;
    return size_t(h ^ (h >> 29));
  }
};

// The box-drawing lines U+2500..U+257F are drawn, not taken from the font,
// so that they meet across cells whatever the font's line height. Each
// character's four arms, left, right, up, down: 0 none, 1 light, 2 heavy,
// 3 double; "" for those left to the font (dashes, diagonals).
constexpr const char* kBoxArms[128] = {
    "1100", "2200", "0011", "0022", "", "", "", "", "", "", "", "",  // 2500
    "0101", "0201", "0102", "0202", "1001", "2001", "1002", "2002",  // 250C
    "0110", "0210", "0120", "0220", "1010", "2010", "1020", "2020",  // 2514
    "0111", "0211", "0121", "0112", "0122", "0221", "0212", "0222",  // 251C
    "1011", "2011", "1021", "1012", "1022", "2021", "2012", "2022",  // 2524
    "1101", "2101", "1201", "2201", "1102", "2102", "1202", "2202",  // 252C
    "1110", "2110", "1210", "2210", "1120", "2120", "1220", "2220",  // 2534
    "1111", "2111", "1211", "2211", "1121", "1112", "1122", "2121",  // 253C
    "1221", "2112", "1212", "2221", "2212", "2122", "1222", "2222",  // 2544
    "", "", "", "",                                                  // 254C dashes
    "3300", "0033", "0301", "0103", "0303", "3001", "1003", "3003",  // 2550
    "0310", "0130", "0330", "3010", "1030", "3030", "0311", "0133",  // 2558
    "0333", "3011", "1033", "3033", "3301", "1103", "3303", "3310",  // 2560
    "1130", "3330", "3311", "1133", "3333",                          // 2568
    "0101", "1001", "1010", "0110",                                  // 256D rounded corners
    "", "", "",                                                      // 2571 diagonals
    "1000", "0010", "0100", "0001", "2000", "0020", "0200", "0002",  // 2574
    "1200", "0012", "2100", "0021",                                  // 257C
};

// Draws a box-drawing character into a cell of w x h pixels.
void drawBox(QImage& t, const char* arms, QRgb ink) {
  const int w = t.width(), h = t.height();
  const int light = std::max(1, w / 8);
  const int heavy = light * 2 + 1;
  const int wl = arms[0] - '0', wr = arms[1] - '0', wu = arms[2] - '0', wd = arms[3] - '0';
  auto thick = [&](int weight) { return weight == 0 ? 0 : weight == 2 ? heavy : weight == 3 ? light * 3 : light; };
  const int cx = w / 2, cy = h / 2;
  // The arms reach past the centre by half the width of the crossing ones,
  // so that corners close.
  const int across = std::max(thick(wu), thick(wd));
  const int along = std::max(thick(wl), thick(wr));
  auto fill = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(t.scanLine(y));
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) line[x] = ink;
    }
  };
  // One arm: a band `weight` thick (two bands for a double line) around
  // the centre line, between the two ends.
  auto arm = [&](int weight, bool horizontal, int from, int to) {
    if (weight == 0) return;
    const int th = thick(weight);
    const int c = (horizontal ? cy : cx) - th / 2;
    auto band = [&](int a, int b) {
      if (horizontal) fill(from, a, to, b);
      else fill(a, from, b, to);
    };
    if (weight == 3) {
      band(c, c + light);
      band(c + 2 * light, c + 3 * light);
    } else {
      band(c, c + th);
    }
  };
  arm(wl, true, 0, cx + (std::max(across, 1) + 1) / 2);
  arm(wr, true, cx - std::max(across, 1) / 2, w);
  arm(wu, false, 0, cy + (std::max(along, 1) + 1) / 2);
  arm(wd, false, cy - std::max(along, 1) / 2, h);
}

// The position was never painted (or must be painted again).
const GlyphKey kUnpainted{.ch = 0xFFFFFFFF};

int styleOf(uint16_t attrs) {
  int s = 0;
  if (attrs & (XtermBold | XtermBlink)) s |= StyleBold;
  if (attrs & XtermItalic) s |= StyleItalic;
  if (attrs & XtermUnderline) s |= StyleUnderline;
  if (attrs & XtermStrike) s |= StyleStrikeOut;
  return s;
}

}  // namespace

uint32_t XtermRgb(const XtermColor& c, const XtermColours& colours, bool foreground, bool bold) {
  switch (c.kind()) {
    case XtermColor::Direct: return uint32_t(c.red()) << 16 | uint32_t(c.green()) << 8 | uint32_t(c.blue());
    case XtermColor::Indexed: {
      int i = c.index();
      if (bold && foreground && i < 8) i += 8;
      if (i < 16) return fromPal(colours.pal[size_t(i)]);
      return XtermPaletteRgb(i) & 0xFFFFFF;
    }
    default: {
      const int i = std::clamp(foreground ? colours.defaultFg : colours.defaultBg, 0, 7);
      return fromPal(colours.pal[size_t(foreground && bold ? i + 8 : i)]);
    }
  }
}

XtermInk XtermCellInk(const XtermCell& cell, const XtermColours& colours, bool reverseVideo) {
  const bool bold = cell.attrs & XtermBold;
  XtermInk ink;
  // Reverse video swaps the two default colours of the whole screen.
  auto resolve = [&](const XtermColor& c, bool fore) {
    if (c.isDefault() && reverseVideo) return XtermRgb(c, colours, !fore);
    return XtermRgb(c, colours, fore, fore && bold);
  };
  ink.fg = resolve(cell.fg, true);
  ink.bg = resolve(cell.bg, false);
  if (cell.attrs & XtermInverse) std::swap(ink.fg, ink.bg);
  if (cell.attrs & XtermFaint) ink.fg = blend(ink.fg, ink.bg);
  if (cell.attrs & XtermInvisible) ink.fg = ink.bg;
  return ink;
}

struct XtermRenderer::Impl {
  QFont font;
  std::array<QFont, 16> styled;    // the screen font in each style
  std::array<QFont, 16> fallback;  // for characters the screen font lacks
  int ascent = 0, fallbackAscent = 0;
  int cw = 8, ch = 16;
  QImage img;
  uint64_t version = 0;

  XtermColours colours;
  bool reverse = false;
  const XtermScreen* last = nullptr;
  bool all = true;
  std::array<GlyphKey, kCols * kRows> shown;

  static constexpr size_t kMaxTiles = 8192;
  std::unordered_map<GlyphKey, QImage, GlyphKeyHash> tiles;

  const QImage& tile(const GlyphKey& key);
  void paintTile(const QImage& t, int row, int col);
};

const QImage& XtermRenderer::Impl::tile(const GlyphKey& key) {
  auto it = tiles.find(key);
  if (it != tiles.end()) return it->second;
  // Colour-heavy output could grow the cache without end.
  if (tiles.size() >= kMaxTiles) tiles.clear();
  const int w = cw * (key.width == 2 ? 2 : 1);
  QImage t(w, ch, QImage::Format_RGB32);
  t.fill(QColor::fromRgb(QRgb(key.bg)));
  const bool lines = key.style & (StyleUnderline | StyleStrikeOut);
  if (key.ch >= 0x2500 && key.ch <= 0x257F && *kBoxArms[key.ch - 0x2500] && key.marks[0] == 0 && !lines) {
    drawBox(t, kBoxArms[key.ch - 0x2500], QRgb(0xFF000000u | key.fg));
  } else if (key.ch > 32 || (key.ch == 32 && lines) || key.marks[0] != 0) {
    char32_t text[1 + XtermCell::kMaxMarks];
    int n = 0;
    text[n++] = key.ch > 32 ? key.ch : U' ';
    for (char32_t m : key.marks)
      if (m) text[n++] = m;
    const QString s = QString::fromUcs4(text, n);
    QPainter p(&t);
    p.setPen(QColor::fromRgb(QRgb(key.fg)));
    const QFont& own = styled[key.style & 0xF];
    if (key.ch <= 0xFFFF ? QFontMetrics(own).inFont(QChar(char16_t(key.ch))) : QFontMetrics(own).inFontUcs4(key.ch)) {
      p.setFont(own);
      p.drawText(0, ascent, s);
    } else {
      // A glyph from another font may be wider than its cells: squeezed in.
      const QFont& other = fallback[key.style & 0xF];
      p.setFont(other);
      const qreal advance = QFontMetricsF(other).horizontalAdvance(s);
      if (advance > w) {
        p.scale(w / advance, 1.0);
      }
      p.drawText(0, fallbackAscent, s);
    }
  }
  return tiles.emplace(key, std::move(t)).first->second;
}

void XtermRenderer::Impl::paintTile(const QImage& t, int row, int col) {
  const int x = col * cw;
  const int w = std::min(t.width(), img.width() - x);
  if (w <= 0) return;
  uchar* dst = img.bits() + qsizetype(row) * ch * img.bytesPerLine() + qsizetype(x) * 4;
  for (int y = 0; y < ch; ++y) std::memcpy(dst + qsizetype(y) * img.bytesPerLine(), t.constScanLine(y), size_t(w) * 4);
}

XtermRenderer::XtermRenderer() : d(std::make_unique<Impl>()) {
  const QFont font = ResolveScreenFont(QStringLiteral("Terminal"), 9, 0);
  const QSize cell = MeasureCell(font);
  setFont(font, cell.width(), cell.height());
}

XtermRenderer::~XtermRenderer() = default;

void XtermRenderer::setFont(const QFont& font, int cellWidth, int cellHeight) {
  d->font = font;
  QFont other = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  other.setPixelSize(std::max(1, QFontMetrics(font).height() * 3 / 4));
  for (int s = 0; s < 16; ++s) {
    d->styled[size_t(s)] = font;
    ApplyFontStyle(d->styled[size_t(s)], s);
    d->fallback[size_t(s)] = other;
    ApplyFontStyle(d->fallback[size_t(s)], s);
  }
  d->ascent = QFontMetrics(font).ascent();
  d->cw = std::max(1, cellWidth);
  d->ch = std::max(1, cellHeight);
  // The fallback's baseline where the screen font's is, unless its glyphs
  // would then reach above the cell.
  d->fallbackAscent = std::min(d->ascent, std::max(QFontMetrics(other).ascent(), 1));
  d->img = QImage(kCols * d->cw, kRows * d->ch, QImage::Format_RGB32);
  d->img.fill(Qt::black);
  d->tiles.clear();
  invalidate();
}

const QFont& XtermRenderer::font() const { return d->font; }
int XtermRenderer::cellWidth() const { return d->cw; }
int XtermRenderer::cellHeight() const { return d->ch; }
const QImage& XtermRenderer::image() const { return d->img; }
uint64_t XtermRenderer::imageVersion() const { return d->version; }
void XtermRenderer::invalidate() { d->all = true; }

const QImage& XtermRenderer::render(XtermScreen& screen, const XtermColours& colours) {
  if (!(colours == d->colours) || screen.reverseVideo() != d->reverse || &screen != d->last) {
    d->colours = colours;
    d->reverse = screen.reverseVideo();
    d->last = &screen;
    d->all = true;
  }
  uint32_t dirty = screen.dirtyRows();
  if (d->all) {
    d->all = false;
    d->shown.fill(kUnpainted);
    dirty = (1u << kRows) - 1;
  }
  screen.clearDirty();
  if (dirty == 0) return d->img;
  bool changed = false;
  for (int r = 0; r < kRows; ++r) {
    if (!((dirty >> r) & 1u)) continue;
    const XtermCell* cells = screen.row(r);
    GlyphKey* shown = &d->shown[size_t(r) * kCols];
    for (int c = 0; c < kCols; ++c) {
      const XtermCell& cell = cells[c];
      GlyphKey key;
      if (cell.width == 0 && c > 0 && cells[c - 1].width == 2) {
        // The right half of a wide character: painted with its left half.
        key = shown[c - 1];
        key.width = 0;
        shown[c] = key;
        continue;
      }
      const XtermInk ink = XtermCellInk(cell, d->colours, d->reverse);
      key.ch = cell.width == 0 ? 0 : cell.ch;
      key.marks = cell.marks;
      key.fg = ink.fg;
      key.bg = ink.bg;
      key.style = uint8_t(styleOf(cell.attrs));
      key.width = cell.width == 2 && c + 1 < kCols ? 2 : 1;
      bool differs = !(shown[c] == key);
      if (key.width == 2) {
        GlyphKey half = key;
        half.width = 0;
        differs = differs || !(shown[c + 1] == half);
      }
      if (!differs) continue;
      shown[c] = key;
      d->paintTile(d->tile(key), r, c);
      changed = true;
    }
  }
  if (changed) ++d->version;
  return d->img;
}
