// SPDX-License-Identifier: MIT
#include "engine/screen.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/history.h"
#include "engine/screen_font.h"

namespace {

constexpr int kCells = kCols * kRows;

// What a cell shows, packed so that comparing, moving and looking up a cell
// is one 64-bit operation: glyph byte (bits 0-7), style (8-11), text colour
// (12-35) and background colour (36-59), both resolved 0x00BBGGRR values.
using CellKey = uint64_t;
constexpr CellKey kNoCell = ~CellKey(0);  // never a real key: bits 60-63 are 0 in those

constexpr CellKey makeKey(uint8_t glyph, int style, Rgb fg, Rgb bg) {
  return CellKey(glyph) | (CellKey(style & 0xF) << 8) | (CellKey(fg & 0xFFFFFF) << 12) |
         (CellKey(bg & 0xFFFFFF) << 36);
}
constexpr uint8_t keyGlyph(CellKey k) { return uint8_t(k & 0xFF); }
constexpr int keyStyle(CellKey k) { return int((k >> 8) & 0xF); }
constexpr Rgb keyFg(CellKey k) { return Rgb((k >> 12) & 0xFFFFFF); }
constexpr Rgb keyBg(CellKey k) { return Rgb((k >> 36) & 0xFFFFFF); }

// An erased cell is a plain fill with the brush colour.
constexpr CellKey blankKey(Rgb brush) { return makeKey(' ', 0, brush, brush); }

QRgb toQRgb(Rgb c) { return qRgb(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

int colourIndex(int32_t i) { return std::clamp<int32_t>(i, 0, 7); }

char gridByte(uint8_t b) { return (b >= 32 && b <= 126) ? char(b) : '?'; }

// The key of a cell drawn now, without its glyph: the two colours resolved
// from the palette banks and the style.
inline CellKey lookKey(const TermState& st, const Palette& pal) {
  const int fg = colourIndex(st.CurrentFg);
  const int bg = colourIndex(st.CurrentBg);
  int textBank = 8;
  int backBank = 0;
  switch (st.DimMode) {
    case Dimming::Enabled:  // dim text from the dimmed bank
      textBank = st.Dim ? 0 : 8;
      break;
    case Dimming::Bright1:  // text always bright
      break;
    default:  // Bright2: coloured backgrounds bright too
      backBank = bg == 0 ? 0 : 8;
      break;
  }
  Rgb text = pal[textBank + fg];
  Rgb back = pal[backBank + bg];
  if (st.Reverse) std::swap(text, back);
  return makeKey(0, st.FontStyle, text, back);
}

}  // namespace

struct Screen::Impl {
  QFont font;
  std::array<QFont, 16> styled;  // the screen font in each FontStyle
  int ascent = 0;
  int cw = 8, ch = 16;
  QImage img;

  // TextGrid and the cell records are stored by storage row; rowMap gives
  // the storage row of each screen row, so scrolling whole rows only turns
  // the map instead of moving every cell.
  std::array<char, kCells> grid;
  std::array<CellKey, kCells> cells;  // what each cell shows
  std::array<uint8_t, kRows> rowMap;
  std::array<CellKey, kCells> shown;  // what the image holds, by screen position

  CellKey* cellRow(int row) { return &cells[size_t(rowMap[row - 1]) * kCols]; }
  char* gridRow(int row) { return &grid[size_t(rowMap[row - 1]) * kCols]; }
  std::array<bool, kRows> rowDirty{};
  bool anyDirty = false;
  uint64_t imageVersion = 0;

  // Painted cells by key: cw*ch pixels each, kept in blocks that never move,
  // found through an open-addressing table (linear probing, at most half full).
  static constexpr size_t kTilesPerBlock = 256;
  static constexpr size_t kTileBudgetBytes = 32u << 20;
  struct Slot {
    CellKey key = kNoCell;
    const uint32_t* tile = nullptr;
  };
  std::vector<Slot> tileSlots = std::vector<Slot>(4096);
  int slotBits = 12;
  std::vector<std::unique_ptr<uint32_t[]>> tileBlocks;
  size_t tileCount = 0;

  size_t slotOf(CellKey key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)); }
  void clearTiles() {
    tileSlots.assign(4096, Slot{});
    slotBits = 12;
    tileBlocks.clear();
    tileCount = 0;
  }
  void growSlots() {
    std::vector<Slot> old(size_t(1) << (slotBits + 1));
    old.swap(tileSlots);
    ++slotBits;
    const size_t mask = tileSlots.size() - 1;
    for (const Slot& o : old) {
      if (o.key == kNoCell) continue;
      size_t i = slotOf(o.key);
      while (tileSlots[i].key != kNoCell) i = (i + 1) & mask;
      tileSlots[i] = o;
    }
  }

  void markRows(int y1, int y2) {
    for (int y = y1; y <= y2; ++y) rowDirty[y - 1] = true;
    anyDirty = true;
  }
  void markAll() { markRows(1, kRows); }

  const uint32_t* tile(CellKey key);
};

// A cell is painted exactly as the text would be drawn straight onto the
// layer at the cell's top-left with an opaque background, clipped to the cell.
const uint32_t* Screen::Impl::tile(CellKey key) {
  size_t mask = tileSlots.size() - 1;
  size_t i = slotOf(key);
  for (; tileSlots[i].key != kNoCell; i = (i + 1) & mask)
    if (tileSlots[i].key == key) return tileSlots[i].tile;

  // Colour-heavy output could grow the cache without end; start afresh when
  // it reaches its budget.
  const size_t px = size_t(cw) * size_t(ch);
  if ((tileCount + 1) * px * 4 > kTileBudgetBytes) clearTiles();
  if ((tileCount + 1) * 2 > tileSlots.size()) growSlots();
  mask = tileSlots.size() - 1;
  for (i = slotOf(key); tileSlots[i].key != kNoCell;) i = (i + 1) & mask;
  if (tileCount == tileBlocks.size() * kTilesPerBlock)
    tileBlocks.push_back(std::make_unique<uint32_t[]>(kTilesPerBlock * px));
  uint32_t* out = tileBlocks.back().get() + (tileCount % kTilesPerBlock) * px;
  ++tileCount;
  tileSlots[i] = Slot{key, out};

  QImage t(reinterpret_cast<uchar*>(out), cw, ch, cw * 4, QImage::Format_RGB32);
  t.fill(toQRgb(keyBg(key)));
  const uint8_t g = keyGlyph(key);
  if (g > 32) {
    const QChar c = g <= 126 ? QChar(g) : QChar(GlyphTable[g - 127]);
    QPainter p(&t);
    p.setFont(styled[keyStyle(key)]);
    p.setPen(QColor::fromRgb(toQRgb(keyFg(key))));
    p.drawText(0, ascent, QString(c));
  } else if (g == 32 && (keyStyle(key) & (StyleUnderline | StyleStrikeOut))) {
    // A space still carries its underline or strike-out line.
    QPainter p(&t);
    p.setFont(styled[keyStyle(key)]);
    p.setPen(QColor::fromRgb(toQRgb(keyFg(key))));
    p.drawText(0, ascent, QStringLiteral(" "));
  }
  return out;
}

Screen::Screen(TermState& st, const Palette& pal) : d(new Impl), st_(st), pal_(pal) {
  d->grid.fill(' ');
  d->cells.fill(blankKey(pal_[0]));
  for (int r = 0; r < kRows; ++r) d->rowMap[r] = uint8_t(r);
  const QFont font = ResolveScreenFont(QStringLiteral("Terminal"), 9, 0);
  const QSize cell = MeasureCell(font);
  setFont(font, cell.width(), cell.height());
}

Screen::~Screen() { delete d; }

void Screen::setFont(const QFont& font, int cellWidth, int cellHeight) {
  d->font = font;
  for (int s = 0; s < 16; ++s) {
    d->styled[s] = font;
    ApplyFontStyle(d->styled[s], s);
  }
  d->ascent = QFontMetrics(font).ascent();
  d->cw = std::max(1, cellWidth);
  d->ch = std::max(1, cellHeight);
  d->img = QImage(kCols * d->cw, kRows * d->ch, QImage::Format_RGB32);
  d->img.fill(Qt::black);
  d->clearTiles();
  d->shown.fill(kNoCell);
  d->markAll();
}

const QFont& Screen::font() const { return d->font; }
int Screen::CellWidth() const { return d->cw; }
int Screen::CellHeight() const { return d->ch; }

void Screen::DrawCell(int col, int row, uint8_t byte) {
  // Outside the screen nothing of the glyph would land on the layer.
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  const int x = col - 1;

  // While the receive ring is nearly full the glyph is skipped, so the cell
  // keeps its old look; TextGrid still learns the byte.
  if (!st_.RxOverload) {
    const CellKey key = lookKey(st_, pal_) | byte;
    CellKey& cell = d->cellRow(row)[x];
    if (cell != key) {
      cell = key;
      d->rowDirty[row - 1] = true;
      d->anyDirty = true;
    }
  }
  d->gridRow(row)[x] = gridByte(byte);
}

void Screen::SetCursor(int col, int row) {
  if (col != -1) st_.CursorCol = std::clamp(col, 1, kCols);
  if (row != -1) st_.CursorRow = std::clamp(row, 1, kRows);
  st_.CursorMoved = true;
}

namespace {
void orderAndClamp(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp(x1, 1, kCols);
  x2 = std::clamp(x2, 1, kCols);
  y1 = std::clamp(y1, 1, kRows);
  y2 = std::clamp(y2, 1, kRows);
}
}  // namespace

void Screen::EraseRect(int x1, int y1, int x2, int y2) {
  orderAndClamp(x1, y1, x2, y2);
  // Erasing always uses the dimmed-bank entry of the background index.
  const CellKey blank = blankKey(pal_[colourIndex(st_.CurrentBg)]);
  for (int y = y1; y <= y2; ++y) {
    std::fill(d->cellRow(y) + x1 - 1, d->cellRow(y) + x2, blank);
    std::fill(d->gridRow(y) + x1 - 1, d->gridRow(y) + x2, ' ');
  }
  d->markRows(y1, y2);
}

void Screen::AreaScroll(int x1, int y1, int x2, int y2, int dir) {
  if (dir != 1 && dir != -1) {
    if (showMessage) showMessage("\r      invalid area scroll value (+1,-1 required)      \r");
    return;
  }
  orderAndClamp(x1, y1, x2, y2);
  const CellKey blank = blankKey(pal_[colourIndex(st_.CurrentBg)]);
  const int width = x2 - x1 + 1;
  auto moveRow = [&](int from, int to) {
    std::memcpy(d->cellRow(to) + x1 - 1, d->cellRow(from) + x1 - 1, sizeof(CellKey) * size_t(width));
    std::memcpy(d->gridRow(to) + x1 - 1, d->gridRow(from) + x1 - 1, size_t(width));
  };
  auto blankRow = [&](int y) {
    std::fill_n(d->cellRow(y) + x1 - 1, width, blank);
    std::fill_n(d->gridRow(y) + x1 - 1, width, ' ');
  };
  if (x1 == 1 && x2 == kCols) {
    // Whole rows: the row that leaves becomes the blank row that enters.
    auto first = d->rowMap.begin() + (y1 - 1);
    auto last = d->rowMap.begin() + y2;
    if (dir == 1) {
      if (history && y1 == 1 && y2 == kRows) history->push(d->gridRow(1));
      std::rotate(first, first + 1, last);
      blankRow(y2);
    } else {
      std::rotate(first, last - 1, last);
      blankRow(y1);
    }
  } else if (dir == 1) {
    for (int y = y1; y < y2; ++y) moveRow(y + 1, y);
    blankRow(y2);
  } else {
    for (int y = y2; y > y1; --y) moveRow(y - 1, y);
    blankRow(y1);
  }
  d->markRows(y1, y2);
}

void Screen::LineScroll(int x1, int x2, int row, int dir) {
  if (dir != 1 && dir != -1) {
    if (showMessage) showMessage("\r      invalid line scroll value (+1,-1 required)      \r");
    return;
  }
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::clamp(x1, 1, kCols);
  x2 = std::clamp(x2, 1, kCols);
  row = std::clamp(row, 1, kRows);
  const CellKey blank = blankKey(pal_[colourIndex(st_.CurrentBg)]);
  CellKey* cells = d->cellRow(row);
  char* grid = d->gridRow(row);
  const size_t n = size_t(x2 - x1);  // cells that survive the shift
  if (dir == -1) {
    std::memmove(cells + x1 - 1, cells + x1, sizeof(CellKey) * n);
    std::memmove(grid + x1 - 1, grid + x1, n);
    cells[x2 - 1] = blank;
    grid[x2 - 1] = ' ';
  } else {
    std::memmove(cells + x1, cells + x1 - 1, sizeof(CellKey) * n);
    std::memmove(grid + x1, grid + x1 - 1, n);
    cells[x1 - 1] = blank;
    grid[x1 - 1] = ' ';
  }
  d->markRows(row, row);
}

// Line feed: scroll the region when leaving its bottom margin; below the
// region the cursor goes down to row 24 and no further.
static void lineFeed(Screen& s, TermState& st) {
  st.CursorRow += 1;
  if (st.CursorRow == st.ScrollBottom + 1) {
    s.AreaScroll(1, st.ScrollTop, kCols, st.ScrollBottom, +1);
    st.CursorRow = st.ScrollBottom;
  }
  if (st.CursorRow > kRows) st.CursorRow = kRows;
}

void Screen::EmitChar(uint8_t byte) {
  st_.LastChar = byte;
  const int oldCol = st_.CursorCol;
  const int oldRow = st_.CursorRow;
  bool log = false;

  if (byte >= 32) {
    if (st_.CursorCol > kCols) {  // pending wrap
      st_.CursorCol = 1;
      lineFeed(*this, st_);
    }
    if (st_.InsertMode && st_.CursorCol < kCols) LineScroll(st_.CursorCol, kCols, st_.CursorRow, +1);
    DrawCell(st_.CursorCol, st_.CursorRow, byte);
    st_.CursorCol += 1;
    log = byte <= 126;
  } else {
    switch (byte) {
      case 7: {  // BEL - one more pending bell, at most 16
        int32_t n = st_.BellCount.load(std::memory_order_relaxed);
        while (n < 16 && !st_.BellCount.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
        }
        st_.BellCount.notify_one();  // the bell worker sleeps until a bell is counted
        break;
      }
      case 8:  // BS - back one column, no erase; from 81 to 80
        if (st_.CursorCol != 1) st_.CursorCol -= 1;
        break;
      case 9:  // TAB - spaces up to the next stop, wrapping first
        if (st_.CursorCol > kCols) {
          st_.CursorCol = 1;
          lineFeed(*this, st_);
        }
        do {
          DrawCell(st_.CursorCol, st_.CursorRow, ' ');
          st_.CursorCol += 1;
        } while ((st_.CursorCol - 1) % 8 != 0);
        log = true;
        break;
      case 10:  // LF
        lineFeed(*this, st_);
        log = true;
        break;
      case 11:  // VT - a line feed, not logged
      case 12:  // FF - a line feed, not logged
        lineFeed(*this, st_);
        break;
      case 13:  // CR
        st_.CursorCol = 1;
        log = true;
        break;
      default:  // other controls (ESC, DC1..DC4, ...) do nothing
        break;
    }
  }

  if (st_.CursorCol != oldCol || st_.CursorRow != oldRow) st_.CursorMoved = true;
  if (log && st_.Logging && logChar) logChar(byte);
}

void Screen::EmitReceived(uint8_t byte) {
  if ((byte == 10 && st_.ImplicitCr) || (byte == 13 && st_.ImplicitLf)) {
    EmitChar(13);
    EmitChar(10);
    st_.LastChar = byte;  // the status line shows the byte that came
    return;
  }
  EmitChar(byte);
}

void Screen::EmitRun(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  if (st_.InsertMode || st_.RxOverload) {
    for (size_t i = 0; i < n; ++i) EmitChar(bytes[i]);
    return;
  }
  const int oldCol = st_.CursorCol;
  const int oldRow = st_.CursorRow;
  const CellKey look = lookKey(st_, pal_);
  const bool log = st_.Logging && logChar;
  size_t i = 0;
  while (i < n) {
    if (st_.CursorCol > kCols) {  // pending wrap
      st_.CursorCol = 1;
      lineFeed(*this, st_);
    }
    // The rest of the row at most, then the wrap above again.
    const int row = st_.CursorRow;
    const int x0 = st_.CursorCol - 1;
    const size_t k = std::min(n - i, size_t(kCols - x0));
    CellKey* cells = d->cellRow(row) + x0;
    char* grid = d->gridRow(row) + x0;
    bool changed = false;
    for (size_t j = 0; j < k; ++j) {
      const uint8_t b = bytes[i + j];
      const CellKey key = look | b;
      changed |= cells[j] != key;
      cells[j] = key;
      grid[j] = gridByte(b);
    }
    if (changed) {
      d->rowDirty[row - 1] = true;
      d->anyDirty = true;
    }
    if (log)
      for (size_t j = 0; j < k; ++j)
        if (bytes[i + j] <= 126) logChar(bytes[i + j]);
    st_.CursorCol += int(k);
    i += k;
  }
  st_.LastChar = bytes[n - 1];
  if (st_.CursorCol != oldCol || st_.CursorRow != oldRow) st_.CursorMoved = true;
}

void Screen::EmitText(std::string_view text) {
  for (char c : text) EmitChar(uint8_t(c));
}

char Screen::gridAt(int col, int row) const {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return ' ';
  return d->gridRow(row)[col - 1];
}

std::string Screen::gridRow(int row) const {
  if (row < 1 || row > kRows) return std::string(kCols, ' ');
  return std::string(d->gridRow(row), kCols);
}

namespace {
// Copies one tile into the layer; the usual 8-pixel cell gets a copy of
// fixed size, which the compiler turns into two vector moves per line.
template <int W>
void blitFixed(uchar* dst, qsizetype bpl, const uint32_t* src, int ch) {
  for (int y = 0; y < ch; ++y, dst += bpl, src += W) std::memcpy(dst, src, W * 4);
}
void blit(uchar* dst, qsizetype bpl, const uint32_t* src, int cw, int ch) {
  switch (cw) {
    case 8:
      blitFixed<8>(dst, bpl, src, ch);
      break;
    case 16:
      blitFixed<16>(dst, bpl, src, ch);
      break;
    default:
      for (int y = 0; y < ch; ++y, dst += bpl, src += cw) std::memcpy(dst, src, size_t(cw) * 4);
      break;
  }
}
}  // namespace

const QImage& Screen::render() {
  if (!d->anyDirty) return d->img;
  const int cw = d->cw;
  const int ch = d->ch;
  uchar* bits = d->img.bits();
  const qsizetype bpl = d->img.bytesPerLine();
  const size_t tileBytes = size_t(cw) * size_t(ch) * 4;
  // Cells so large that a row's tiles could overflow the cache are copied
  // one by one.
  const bool ahead = kCols * tileBytes * 2 <= Impl::kTileBudgetBytes;
  std::array<const uint32_t*, kCols> tiles;
  std::array<int, kCols> cols;
  for (int r = 0; r < kRows; ++r) {
    if (!d->rowDirty[r]) continue;
    d->rowDirty[r] = false;
    uchar* rowBits = bits + qsizetype(r) * ch * bpl;
    const CellKey* cells = d->cellRow(r + 1);
    CellKey* shown = &d->shown[size_t(r) * kCols];
    // Find the row's tiles first and ask for their pixels early: with many
    // colours the cache holds more tiles than the processor's caches do, and
    // the copies would otherwise wait for each tile in turn. A cache that
    // would fill up within the row starts afresh before it, so that no tile
    // found for the row is freed before it is copied.
    if (ahead && (d->tileCount + kCols) * tileBytes > Impl::kTileBudgetBytes) d->clearTiles();
    int n = 0;
    for (int c = 0; c < kCols; ++c) {
      const CellKey key = cells[c];
      if (shown[c] == key) continue;
      shown[c] = key;
      const uint32_t* t = d->tile(key);
      if (!ahead) {
        blit(rowBits + qsizetype(c) * cw * 4, bpl, t, cw, ch);
        continue;
      }
      for (size_t off = 0; off < tileBytes; off += 64) __builtin_prefetch(reinterpret_cast<const char*>(t) + off);
      tiles[size_t(n)] = t;
      cols[size_t(n++)] = c;
    }
    for (int i = 0; i < n; ++i) blit(rowBits + qsizetype(cols[size_t(i)]) * cw * 4, bpl, tiles[size_t(i)], cw, ch);
  }
  d->anyDirty = false;
  ++d->imageVersion;
  return d->img;
}

const QImage& Screen::image() const { return d->img; }
bool Screen::hasDirty() const { return d->anyDirty; }
uint64_t Screen::imageVersion() const { return d->imageVersion; }

// ---------------------------------------------------------------------------
// Bell worker.

struct BellWorker::Impl {
  explicit Impl(std::atomic<int32_t>& b) : bells(b) {}
  std::atomic<int32_t>& bells;
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;  // guarded by mutex
  std::thread worker;

  // Sleeps `ms`, or less when the owner is being destroyed, so that it is
  // not held up for a whole bell; false once stopping.
  bool wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop; });
  }
  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
  }

  void run() {
    while (!stopping()) {
      int32_t n = bells.load(std::memory_order_relaxed);
      // At most four pending; the excess is dropped.
      while (n > 4 && !bells.compare_exchange_weak(n, 4, std::memory_order_relaxed)) {
      }
      if (n > 0) {
        // Each pending bell takes one second.
        if (!wait(1000)) break;
        int32_t m = bells.load(std::memory_order_relaxed);
        while (m > 0 && !bells.compare_exchange_weak(m, m - 1, std::memory_order_relaxed)) {
        }
      } else {
        // Nothing pending: sleep until a bell is counted (the counting side
        // notifies) or the owner, going, counts one to end the wait.
        bells.wait(0, std::memory_order_relaxed);
      }
    }
  }
};

BellWorker::BellWorker(std::atomic<int32_t>& bellCount) : d(new Impl(bellCount)) {
  d->worker = std::thread([this] { d->run(); });
}

BellWorker::~BellWorker() {
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->stop = true;
  }
  d->stopped.notify_all();
  // A worker asleep on the count wakes only when it changes: one bell more
  // for the time of the join (it never drains it once stopping: a second's
  // wait ends at once), taken back after. Only this thread counts bells, so
  // no other count is lost.
  d->bells.fetch_add(1, std::memory_order_relaxed);
  d->bells.notify_all();
  if (d->worker.joinable()) d->worker.join();
  d->bells.fetch_sub(1, std::memory_order_relaxed);
  delete d;
}
