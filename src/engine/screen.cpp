// SPDX-License-Identifier: MIT
#include "engine/screen.h"

#include <algorithm>
#include <cstring>

#include "engine/history.h"

namespace {

constexpr int kCells = kCols * kRows;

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
  std::string fontFamily;
  int cw = 8, ch = 16;

  // TextGrid and the cell records are stored by storage row; rowMap gives
  // the storage row of each screen row, so scrolling whole rows only turns
  // the map instead of moving every cell.
  std::array<char, kCells> grid;
  std::array<CellKey, kCells> cells;  // what each cell shows
  std::array<uint8_t, kRows> rowMap;

  CellKey* cellRow(int row) { return &cells[size_t(rowMap[row - 1]) * kCols]; }
  char* gridRow(int row) { return &grid[size_t(rowMap[row - 1]) * kCols]; }
  std::array<bool, kRows> rowDirty{};
  bool anyDirty = false;

  void markRows(int y1, int y2) {
    for (int y = y1; y <= y2; ++y) rowDirty[y - 1] = true;
    anyDirty = true;
  }
  void markAll() { markRows(1, kRows); }
};

Screen::Screen(TermState& st, const Palette& pal) : d(new Impl), st_(st), pal_(pal) {
  d->grid.fill(' ');
  d->cells.fill(blankKey(pal_[0]));
  for (int r = 0; r < kRows; ++r) d->rowMap[r] = uint8_t(r);
  d->markAll();
}

Screen::~Screen() { delete d; }

void Screen::setFontMetrics(std::string family, int cellWidth, int cellHeight) {
  d->fontFamily = std::move(family);
  d->cw = std::max(1, cellWidth);
  d->ch = std::max(1, cellHeight);
}

const std::string& Screen::fontFamily() const { return d->fontFamily; }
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

const CellKey* Screen::cellRow(int row) const { return &d->cells[size_t(d->rowMap[row - 1]) * kCols]; }
bool Screen::rowDirty(int row) const { return d->rowDirty[row - 1]; }
bool Screen::hasDirty() const { return d->anyDirty; }

void Screen::clearDirty() {
  d->rowDirty.fill(false);
  d->anyDirty = false;
}

void Screen::markAllDirty() { d->markAll(); }

void ClearTextLayer(Screen& screen) {
  screen.EraseRect(1, 1, kCols, kRows);
  if (screen.history) {
    screen.history->clear();
    if (screen.history->textLayerCleared) screen.history->textLayerCleared();
  }
}
