// SPDX-License-Identifier: MIT
#include "engine/xterm_screen.h"

#include <algorithm>
#include <cstring>

#include "engine/unicode.h"

namespace {

// An inclusive range of code points. InTable's binary search needs the ranges of each table in the
// included file to be in ascending order and not to overlap.
struct WidthRange {
  char32_t first, last;
};
#include "engine/xterm_width_table.inc"

// Binary search over inclusive ranges. A c above a range's last point keeps the upper half, a c
// below its first keeps the lower half, and anything else lies inside that range. It takes about
// log2(N) steps.
template <size_t N>
bool InTable(const WidthRange (&table)[N], char32_t c) {
  // The window [lo, hi) is half-open, so an empty table returns false without reading any entry.
  size_t lo = 0, hi = N;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (c > table[mid].last) {
      lo = mid + 1;
    } else if (c < table[mid].first) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

// Cells a printable character takes: 0 (a combining mark), 1 or 2.
int CharWidth(char32_t c) {
  // Every code point below U+0300 is one cell, so plain Latin text never searches a table.
  if (c < 0x300) return 1;
  if (InTable(kZeroWidth, c)) return 0;
  // The 0x1100 test skips the wide-table search for code points below it.
  if (c >= 0x1100 && InTable(kWide, c)) return 2;
  return 1;
}

// The DEC Special Graphics set for 0x5F..0x7E.
constexpr char32_t kDecGraphics[32] = {
    0x0020, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// One bit per row, for dirty_. The shift is only defined while kRows is below 32.
constexpr uint32_t kAllRows = (1u << kRows) - 1;
// A control sequence with more parameters than this is dropped whole, through CsiIgnore.
constexpr int kMaxParams = 16;
// OSC bytes kept. Bytes beyond this are dropped, but the truncated text is still dispatched.
constexpr size_t kMaxOsc = 1024;
// Counted in decoded characters, not bytes.
constexpr size_t kMaxTitle = 128;

}  // namespace

// Maps a 256-colour index to 0xRRGGBB. Indexes 0..15 come from the fixed table, 16..231 from a
// 6x6x6 cube and 232..255 from a grey ramp. The mask keeps only the low byte, so 256 acts as 0 and
// -1 as 255.
uint32_t XtermPaletteRgb(int index) {
  static constexpr uint32_t ansi[16] = {
      0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
      0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
  };
  index &= 0xFF;
  if (index < 16) return ansi[index];
  if (index < 232) {
    static constexpr uint32_t level[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    // Cube example for index 196: i = 180. Then 180/36 = 5 gives level 255, (180/6)%6 = 0 gives 0
    // and 180%6 = 0 gives 0, so the result is 0xFF0000.
    return level[i / 36] << 16 | level[(i / 6) % 6] << 8 | level[i % 6];
  }
  // Grey ramp: index 232 gives 8 per channel and index 255 gives 8 + 230 = 238.
  const uint32_t g = uint32_t(8 + 10 * (index - 232));
  return g << 16 | g << 8 | g;
}

// Builds the UTF-8 text of a run of cells. Empty cells become spaces, each character is followed
// by its combining marks, and trailing blanks are cut off. Cells "a", blank, blank give "a"; a row
// of only blanks gives "".
std::string XtermScreen::CellsText(const XtermCell* cells, int count) {
  std::string out;
  size_t keep = 0;  // length up to the last non-blank character
  for (int i = 0; i < count; ++i) {
    const XtermCell& c = cells[i];
    // A wide character's right half is skipped, so the character is written once and not twice.
    if (c.width == 0) continue;
    if (c.ch == 0 || c.ch == ' ') {
      out += ' ';
      continue;
    }
    AppendUtf8(out, c.ch);
    for (char32_t m : c.marks) {
      // Marks fill their slots from the front, so the first zero ends the list.
      if (m == 0) break;
      AppendUtf8(out, m);
    }
    keep = out.size();
  }
  // keep is the length just after the last non-blank character, so this drops only trailing
  // spaces.
  out.resize(keep);
  return out;
}

// r is not range-checked; it must lie in 0..kRows-1.
std::string XtermScreen::rowText(int r) const { return CellsText(rows_[r], kCols); }

// Styles 0..2 give a block, 3..4 an underline and 5..6 a bar. CSI Ps SP q only stores values up to
// 6.
XtermCursorShape XtermScreen::cursorShape() const {
  if (cursorStyle_ >= 5) return XtermCursorShape::Bar;
  if (cursorStyle_ >= 3) return XtermCursorShape::Underline;
  return XtermCursorShape::Block;
}

// Styles 0 and 1 and every odd style blink; 2, 4 and 6 are steady.
bool XtermScreen::cursorBlinks() const { return cursorStyle_ <= 1 || (cursorStyle_ & 1) != 0; }

// ---------------------------------------------------------------------------

struct XtermScreen::Impl {
  // Colours and attributes given to each written cell. Erased cells take only the colours, through
  // blank().
  struct Pen {
    XtermColor fg, bg;
    uint16_t attrs = 0;
  };
  // What saveCursor stores. There is one slot per screen, so main and alternate saves do not
  // overwrite each other.
  struct Saved {
    int row = 0, col = 0;
    bool wrapNext = false;
    bool origin = false;
    Pen pen;
    char g[4] = {'B', 'B', 'B', 'B'};
    int gl = 0;
  };
  // Esc follows an ESC, EscInter an intermediate byte, Csi/CsiIgnore a CSI, Osc/OscEsc an OSC
  // string. Str/StrEsc cover DCS, SOS, PM and APC strings, whose contents are discarded.
  enum State : uint8_t { Ground, Esc, EscInter, Csi, CsiIgnore, Osc, OscEsc, Str, StrEsc };

  // The cell arrays never move. Scrolling and screen switches only rotate or swap the row-pointer
  // tables, and reset() then gives every mode its starting value.
  explicit Impl(XtermScreen& screen) : s(screen) {
    for (int r = 0; r < kRows; ++r) {
      mainRows[r] = mainCells[r];
      altRows[r] = altCells[r];
    }
    s.rows_ = mainRows;
    s.wrapped_ = mainWrapped;
    reset();
  }

  // The owning screen. Cursor, rows_, wrapped_, dirty_ and the callbacks live there and are
  // written from here.
  XtermScreen& s;
  XtermCell mainCells[kRows][kCols];
  XtermCell altCells[kRows][kCols];
  // Displayed row i of each screen is rowsX[i]. Scrolling permutes these pointers.
  XtermCell* mainRows[kRows];
  XtermCell* altRows[kRows];
  // wrapped[r] is true when row r ran on into row r+1 through autowrap. The flags are rotated
  // together with the row pointers.
  bool mainWrapped[kRows] = {};
  bool altWrapped[kRows] = {};

  // Modes and pen.
  Pen pen;
  bool autowrap = true;
  bool origin = false;
  bool insert = false;
  bool newline = false;  // LNM: LF also returns the carriage
  // Inclusive, 0-based scrolling region. CSI r only accepts a top above the bottom.
  int top = 0, bottom = kRows - 1;
  // A tab stop per column. resetTabs sets one every 8 columns, starting at column 8.
  bool tabs[kCols] = {};
  // Designations of G0..G3. 'B' is passed through, '0' maps through kDecGraphics and 'A' maps '#'.
  // gl selects which one prints.
  char g[4] = {'B', 'B', 'B', 'B'};
  int gl = 0;
  // A G set for the next printed character only (ESC N / ESC O). -1 means none.
  int singleShift = -1;
  Saved savedMain, savedAlt;
  // The last printed character of width 1 or 2, repeated by CSI b. 0 means none yet.
  char32_t lastChar = 0;
  // lastRow -1 means combining marks have no target, as after a reset or a screen switch.
  int lastRow = -1, lastCol = 0;  // where the last character was written
  bool focusEvents = false;

  // Parser.
  State state = Ground;
  // Values are capped at 99999 while digits arrive.
  int params[kMaxParams];
  bool sub[kMaxParams];  // params[i] followed a ':'
  // 0 means the sequence had no parameter text at all, which makes arg() give its default.
  int nparams = 0;
  bool paramStarted = false;
  // The private marker ('<' .. '?'), accepted only before any parameter.
  char priv = 0;
  // The last intermediate byte (0x20..0x2F); 0 means none.
  char inter = 0;
  std::string osc;
  bool oscOverflow = false;
  // UTF-8 decoding.
  int utfNeed = 0;
  char32_t utfCode = 0;
  uint8_t utfLo = 0x80, utfHi = 0xBF;

  // --- cells ---------------------------------------------------------------

  XtermCell blank() const {
    // An erase takes the pen's colours but none of its attributes.
    XtermCell c;
    c.fg = pen.fg;
    c.bg = pen.bg;
    return c;
  }
  void dirty(int r) { s.dirty_ |= 1u << r; }
  void dirtyRange(int a, int b) {
    for (int r = a; r <= b; ++r) s.dirty_ |= 1u << r;
  }
  // Goes through rows_, which switchScreen repoints, so it always reads the screen being shown.
  XtermCell* line(int r) { return s.rows_[r]; }

  // Blanks the other half of a wide character that a change at `col` cuts.
  void splitWide(XtermCell* row, int col) {
    // Column 0 cannot hold a right half, and kCols is past the row, so neither can cut a pair.
    if (col <= 0 || col >= kCols) return;
    // Example: a wide character in columns 9..10 and a change starting at 10. Both cells become
    // blanks with its colours.
    if (row[col].width == 0 && row[col - 1].width == 2) {
      const XtermCell b = blankLike(row[col - 1]);
      row[col - 1] = b;
      row[col] = b;
    }
  }
  // Keeps the colours of the cut cell, drops its character and attributes.
  static XtermCell blankLike(const XtermCell& c) {
    XtermCell b;
    b.fg = c.fg;
    b.bg = c.bg;
    return b;
  }

  void fill(XtermCell* row, int from, int to, const XtermCell& c) {  // [from, to)
    for (int i = from; i < to; ++i) row[i] = c;
  }

  // Both edges are split first, so no half of a wide character survives on either side of the
  // erased span.
  void eraseCells(int r, int from, int to) {  // [from, to)
    if (from >= to) return;
    XtermCell* row = line(r);
    splitWide(row, from);
    splitWide(row, to);
    fill(row, from, to, blank());
    dirty(r);
  }
  // Also clears the wrap flags, since blank rows no longer continue onto the next one.
  void eraseRows(int a, int b) {  // inclusive
    const XtermCell c = blank();
    for (int r = a; r <= b; ++r) {
      fill(line(r), 0, kCols, c);
      s.wrapped_[r] = false;
    }
    dirtyRange(a, b);
  }

  // Scrolls rows top..bot up by n (content moves up), blank rows in below.
  void scrollUp(int t, int b, int n) {
    // n is clamped to the region height, so a count of 100 on a 24-row region simply clears it.
    if (n <= 0 || t > b) return;
    const int h = b - t + 1;
    if (n > h) n = h;
    // Rows go to history only on the main screen, when the region starts at row 0 and a
    // scrolledOff callback is set.
    const bool keep = !s.alt_ && t == 0 && s.scrolledOff;
    XtermCell** rows = s.rows_;
    bool* wr = s.wrapped_;
    for (int i = 0; i < n; ++i) {
      // The rows leaving the top are handed over, top first, before the rotation reuses their
      // storage.
      if (keep) s.scrolledOff(rows[t + i], kCols, wr[t + i]);
    }
    // Rows t+n..b move up to t. The n rows that left are placed at the bottom and blanked. With
    // t=0, b=23, n=1, old row 0 becomes row 23.
    std::rotate(rows + t, rows + t + n, rows + b + 1);
    std::rotate(wr + t, wr + t + n, wr + b + 1);
    eraseRows(b - n + 1, b);
    // Every row of the region now shows other content, so all are repainted.
    dirtyRange(t, b);
  }
  void scrollDown(int t, int b, int n) {
    if (n <= 0 || t > b) return;
    const int h = b - t + 1;
    if (n > h) n = h;
    XtermCell** rows = s.rows_;
    bool* wr = s.wrapped_;
    // The last n rows rotate to the top and are blanked. Scrolling down never feeds the history.
    std::rotate(rows + t, rows + b + 1 - n, rows + b + 1);
    std::rotate(wr + t, wr + b + 1 - n, wr + b + 1);
    eraseRows(t, t + n - 1);
    dirtyRange(t, b);
  }

  // --- cursor --------------------------------------------------------------

  void moveTo(int row, int col) {
    // Clamps to the whole screen, not the region, and always cancels a pending wrap.
    s.curRow_ = std::clamp(row, 0, kRows - 1);
    s.curCol_ = std::clamp(col, 0, kCols - 1);
    s.wrapNext_ = false;
  }
  // CUP/HVP/VPA: a row counted from the region's top in origin mode.
  void moveToOrigin(int row, int col) {
    if (origin) {
      // With top=5 and bottom=20: row 0 becomes 5, and row 30 is clamped to 20.
      row = std::clamp(row + top, top, bottom);
    }
    moveTo(row, col);
  }
  bool inRegion() const { return s.curRow_ >= top && s.curRow_ <= bottom; }

  // As in xterm, a move to another row ends a pending wrap, a scroll at the
  // margin keeps it.
  void index() {
    // At the bottom margin the region scrolls. Below the region the cursor moves down until the
    // last screen row, and there it stays.
    if (s.curRow_ == bottom) {
      scrollUp(top, bottom, 1);
    } else if (s.curRow_ < kRows - 1) {
      ++s.curRow_;
      s.wrapNext_ = false;
    }
  }
  // The mirror of index(): at the top margin the region scrolls down, and above the region the
  // cursor stops at row 0.
  void reverseIndex() {
    if (s.curRow_ == top) {
      scrollDown(top, bottom, 1);
    } else if (s.curRow_ > 0) {
      --s.curRow_;
      s.wrapNext_ = false;
    }
  }
  // Each step moves at least one column, then on to the next stop or the last column. From column
  // 3 with stops at 8 and 16, n=2 ends at 16.
  void tabForward(int n) {
    int c = s.curCol_;
    while (n-- > 0 && c < kCols - 1) {
      ++c;
      while (c < kCols - 1 && !tabs[c]) ++c;
    }
    // From the last column a tab goes nowhere and a pending wrap stays.
    if (c != s.curCol_) s.wrapNext_ = false;
    s.curCol_ = c;
  }
  // Column 0 is a stop here even though resetTabs never sets one there.
  void tabBack(int n) {
    int c = s.curCol_;
    while (n-- > 0 && c > 0) {
      --c;
      while (c > 0 && !tabs[c]) --c;
    }
    s.curCol_ = c;
    s.wrapNext_ = false;
  }
  void resetTabs() {
    // Stops at 8, 16, 24, and so on.
    for (int i = 0; i < kCols; ++i) tabs[i] = (i % 8) == 0 && i > 0;
  }

  // --- printing ------------------------------------------------------------

  char32_t mapCharset(char32_t c) {
    // A pending single shift overrides gl and is used up by this one character.
    int set = gl;
    if (singleShift >= 0) {
      set = singleShift;
      singleShift = -1;
    }
    const char cs = g[set];
    if (cs == '0' && c >= 0x5F && c <= 0x7E) return kDecGraphics[c - 0x5F];
    if (cs == 'A' && c == '#') return 0x00A3;
    return c;
  }

  // A wrap pends after a character fills the last column and takes effect only when the next
  // character prints. The row is marked wrapped and the cursor goes down (scrolling at the margin)
  // to column 0. Without autowrap the flag is just dropped.
  void wrapIfPending() {
    if (s.wrapNext_ && autowrap) {
      s.wrapped_[s.curRow_] = true;
      dirty(s.curRow_);
      index();
      s.curCol_ = 0;
    }
    s.wrapNext_ = false;
  }

  // A combining mark joins the character written last, where that is now
  // (as xterm does), not the cell left of the cursor.
  void combine(char32_t mark) {
    // The target is cleared on reset and on a screen switch.
    if (lastRow < 0) return;
    XtermCell& c = line(lastRow)[lastCol];
    // When the target cell was erased or overwritten by a right half, the mark is dropped.
    if (c.ch == 0 || c.width == 0) return;
    // Once the fixed mark slots are full, further marks are dropped.
    for (char32_t& m : c.marks) {
      if (m == 0) {
        m = mark;
        break;
      }
    }
    dirty(lastRow);
  }

  // Shifts the cells from the cursor right by n; those pushed past the end are lost. n is clamped
  // to kCols - col so the move length never goes negative; at that limit the move is empty and the
  // whole tail is blanked.
  void insertBlanks(int n) {
    XtermCell* row = line(s.curRow_);
    const int col = s.curCol_;
    n = std::min(n, kCols - col);
    splitWide(row, col);
    // Source and destination overlap, hence memmove.
    std::memmove(static_cast<void*>(row + col + n), row + col, sizeof(XtermCell) * size_t(kCols - col - n));
    fill(row, col, col + n, blank());
    // A wide character pushed half off the end loses both halves.
    if (row[kCols - 1].width == 2) row[kCols - 1] = blankLike(row[kCols - 1]);
    dirty(s.curRow_);
  }

  // A width-0 character joins the previous one. A wide character that meets the last column wraps
  // to the next row first, or without autowrap is written at kCols-2. The right half copies the
  // cell with ch 0 and width 0. Reaching the end sets a pending wrap instead of moving past the
  // row.
  void print(char32_t c) {
    const int w = CharWidth(c);
    if (w == 0) {
      combine(c);
      return;
    }
    lastChar = c;
    wrapIfPending();
    if (w == 2 && s.curCol_ == kCols - 1) {
      if (autowrap) {
        s.wrapped_[s.curRow_] = true;
        index();
        s.curCol_ = 0;
      } else {
        s.curCol_ = kCols - 2;
      }
    }
    // In insert mode the existing cells move right by the character's width before it is written.
    if (insert) insertBlanks(w);
    XtermCell* row = line(s.curRow_);
    const int col = s.curCol_;
    // Both edges of the new character's span are split, so no stray half of an older wide
    // character stays next to it.
    splitWide(row, col);
    splitWide(row, col + w);
    XtermCell& cell = row[col];
    cell.ch = c;
    cell.marks = {};
    cell.fg = pen.fg;
    cell.bg = pen.bg;
    cell.attrs = pen.attrs;
    cell.width = uint8_t(w);
    if (w == 2) {
      XtermCell& next = row[col + 1];
      // The right half carries the same colours and attributes, so the pair draws in one style.
      next = cell;
      next.ch = 0;
      next.width = 0;
    }
    dirty(s.curRow_);
    lastRow = s.curRow_;
    lastCol = col;
    // A narrow character in the last column leaves the cursor there with wrapNext_ set (when
    // autowrap is on), so the next character triggers wrapIfPending.
    if (col + w >= kCols) {
      s.curCol_ = kCols - 1;
      s.wrapNext_ = autowrap;
    } else {
      s.curCol_ = col + w;
    }
  }

  // Printable ASCII from p: the common case written straight into the row.
  const uint8_t* printAscii(const uint8_t* p, const uint8_t* end) {
    // A non-ASCII designation, a single shift or insert mode takes the slow path one byte at a
    // time. feed() calls back in for the next byte.
    if (g[gl] != 'B' || singleShift >= 0 || insert) {
      print(mapCharset(*p));
      return p + 1;
    }
    // Each pass writes up to the end of one row; the next pass's wrapIfPending moves on to the
    // following row.
    while (p < end && *p >= 0x20 && *p < 0x7F) {
      wrapIfPending();
      XtermCell* row = line(s.curRow_);
      int col = s.curCol_;
      splitWide(row, col);
      XtermCell tmpl;
      tmpl.fg = pen.fg;
      tmpl.bg = pen.bg;
      tmpl.attrs = pen.attrs;
      // room is the number of cells left on this row, so n never runs past it.
      const int room = kCols - col;
      int n = 0;
      while (n < room && p + n < end && p[n] >= 0x20 && p[n] < 0x7F) ++n;
      for (int i = 0; i < n; ++i) {
        tmpl.ch = p[i];
        row[col + i] = tmpl;
      }
      col += n;
      p += n;
      // The last byte of the run becomes the REP character and the target for combining marks.
      lastChar = p[-1];
      lastRow = s.curRow_;
      lastCol = col - 1;
      // The right half of a wide character whose left half was overwritten.
      if (col < kCols && row[col].width == 0) row[col] = blankLike(row[col]);
      dirty(s.curRow_);
      // A filled row leaves a pending wrap, just as print() does.
      if (col >= kCols) {
        s.curCol_ = kCols - 1;
        s.wrapNext_ = autowrap;
        if (!autowrap) {
          // Without autowrap the rest of the run overwrites the last column.
          while (p < end && *p >= 0x20 && *p < 0x7F) {
            tmpl.ch = *p++;
            row[kCols - 1] = tmpl;
            lastChar = tmpl.ch;
            lastCol = kCols - 1;
          }
          break;
        }
      } else {
        s.curCol_ = col;
      }
    }
    // Points at the first byte not taken: a control, DEL, a high byte or end.
    return p;
  }

  // --- UTF-8 ---------------------------------------------------------------

  // Returns false when the byte was not consumed (it ended a malformed
  // sequence and must be read again).
  bool utf8Continue(uint8_t b) {
    // A byte outside the allowed range ends the partial character as U+FFFD and is left for the
    // caller to read again. After E0 the range starts at A0, so E0 80 gives U+FFFD and 80 is then
    // read on its own.
    if (b < utfLo || b > utfHi) {
      utfNeed = 0;
      print(0xFFFD);
      return false;
    }
    utfLo = 0x80;
    utfHi = 0xBF;
    utfCode = (utfCode << 6) | (b & 0x3F);
    // The character is printed only when its last continuation byte arrives.
    if (--utfNeed == 0) printCode(utfCode);
    return true;
  }
  void utf8Start(uint8_t b) {
    // A byte that cannot start a character (more == 0) prints U+FFFD at once.
    const Utf8Lead lead = Utf8LeadOf(b);
    if (lead.more == 0) {
      print(0xFFFD);
      return;
    }
    utfNeed = lead.more;
    utfCode = lead.bits;
    utfLo = lead.lo;
    utfHi = lead.hi;
  }
  // A decoded code point: C1 controls act as their ESC forms.
  void printCode(char32_t c) {
    // A decoded C1 code point acts as ESC plus (c - 0x40). For example, U+009B gives '[' and
    // starts a CSI.
    if (c >= 0x80 && c < 0xA0) {
      escDispatch(char(c - 0x40));
      return;
    }
    print(c);
  }

  // --- the byte loop -------------------------------------------------------

  void feed(const uint8_t* p, const uint8_t* end) {
    // In Ground, an open UTF-8 character is finished first, printable ASCII is written in runs, C0
    // bytes are executed, and high bytes start UTF-8. Every other state takes one byte at a time
    // through stateByte.
    while (p < end) {
      const uint8_t b = *p;
      if (state == Ground) {
        if (utfNeed > 0) {
          if (b < 0x80) {  // a sequence cut short by an ASCII byte
            utfNeed = 0;
            print(0xFFFD);
            // p is not advanced, so the same ASCII byte is handled on the next pass after the
            // U+FFFD.
            continue;
          }
          if (utf8Continue(b)) ++p;
          continue;
        }
        if (b >= 0x20 && b < 0x7F) {
          p = printAscii(p, end);
          continue;
        }
        // p advances before control(), because control() may switch the state for the bytes after
        // it.
        ++p;
        // DEL (0x7F) in Ground meets neither branch and is ignored.
        if (b < 0x20) {
          control(b);
        } else if (b >= 0x80) {
          utf8Start(b);
        }
        continue;
      }
      ++p;
      stateByte(b);
    }
  }

  // C0 controls, also used inside ESC and CSI sequences. Codes not listed are ignored.
  void control(uint8_t b) {
    switch (b) {
      case 0x07:
        if (s.bell) s.bell();
        break;
      case 0x08:
        // From a pending wrap too the cursor goes one column left.
        s.wrapNext_ = false;
        if (s.curCol_ > 0) --s.curCol_;
        break;
      case 0x09:
        tabForward(1);
        break;
      // LF, VT and FF all move down. In LNM they also return to column 0.
      case 0x0A:
      case 0x0B:
      case 0x0C:
        index();
        if (newline) {
          s.curCol_ = 0;
          s.wrapNext_ = false;
        }
        break;
      case 0x0D:
        s.curCol_ = 0;
        s.wrapNext_ = false;
        break;
      // SO and SI invoke G1 or G0 into GL.
      case 0x0E:
        gl = 1;
        break;
      case 0x0F:
        gl = 0;
        break;
      // CAN and SUB abandon any sequence in progress.
      case 0x18:
      case 0x1A:
        state = Ground;
        break;
      // ESC starts a new sequence and drops an unfinished one.
      case 0x1B:
        state = Esc;
        inter = 0;
        break;
      default:
        break;
    }
  }

  // Handles one byte in every state but Ground. The recursive calls happen with state already set
  // to Esc, whose branch does not recurse, so the depth is at most one.
  void stateByte(uint8_t b) {
    switch (state) {
      case Ground:
        break;
      case Esc:
        if (b < 0x20) {
          // A repeated ESC leaves the parser waiting for the final byte.
          if (b == 0x1B) return;
          // A control inside an escape sequence is executed without ending the sequence.
          control(b);
          return;
        }
        if (b >= 0x20 && b <= 0x2F) {
          inter = char(b);
          state = EscInter;
          return;
        }
        if (b >= 0x30 && b <= 0x7E) {
          state = Ground;
          escDispatch(char(b));
        }
        return;  // DEL and high bytes are ignored inside the sequence
      case EscInter:
        if (b < 0x20) {
          if (b == 0x1B) {
            state = Esc;
            inter = 0;
            return;
          }
          control(b);
          return;
        }
        if (b <= 0x2F) {
          inter = char(b);  // only the last intermediate counts
          return;
        }
        if (b <= 0x7E) {
          state = Ground;
          escInterDispatch(inter, char(b));
        }
        return;
      case Csi:
      case CsiIgnore:
        csiByte(b);
        return;
      case Osc:
        // An OSC string ends at BEL or at ESC \, and only then is it carried out.
        if (b == 0x07) {
          oscDispatch();
          state = Ground;
        } else if (b == 0x1B) {
          state = OscEsc;
        } else if (b == 0x18 || b == 0x1A) {
          state = Ground;
        } else if (b >= 0x20 || b == 0x09) {
          if (osc.size() < kMaxOsc) {
            osc += char(b);
          } else {
            oscOverflow = true;
          }
        }
        return;
      case OscEsc:
        // ESC followed by anything but '\' drops the OSC, and the byte is read as the first byte
        // after a fresh ESC.
        if (b == '\\') {
          oscDispatch();
          state = Ground;
        } else {
          state = Esc;
          inter = 0;
          stateByte(b);
        }
        return;
      // String contents are discarded, so DCS, SOS, PM and APC have no effect.
      case Str:
        if (b == 0x07 || b == 0x18 || b == 0x1A) {
          state = Ground;
        } else if (b == 0x1B) {
          state = StrEsc;
        }
        return;
      case StrEsc:
        if (b == '\\') {
          state = Ground;
        } else {
          state = Esc;
          inter = 0;
          stateByte(b);
        }
        return;
    }
  }

  // Only slot 0 is cleared here; each later slot is zeroed when a ';' or ':' opens it.
  void startCsi() {
    state = Csi;
    nparams = 0;
    paramStarted = false;
    priv = 0;
    inter = 0;
    params[0] = 0;
    sub[0] = false;
  }

  // A C0 byte inside a CSI is executed, and ESC abandons the CSI. The sequence goes on after other
  // controls.
  void csiByte(uint8_t b) {
    if (b < 0x20) {
      if (b == 0x1B) {
        state = Esc;
        inter = 0;
      } else {
        control(b);
      }
      return;
    }
    // DEL and high bytes are skipped without ending the sequence.
    if (b >= 0x80 || b == 0x7F) return;
    // Waits for a final byte (0x40 and up), then drops the whole sequence.
    if (state == CsiIgnore) {
      if (b >= 0x40) state = Ground;
      return;
    }
    if (b >= '0' && b <= '9') {
      // A digit after an intermediate byte makes the sequence malformed.
      if (inter) {
        state = CsiIgnore;
        return;
      }
      if (!paramStarted) {
        paramStarted = true;
        if (nparams == 0) nparams = 1;
      }
      int& v = params[nparams - 1];
      // The cap keeps v*10 far from overflow: "999999" stays 99999.
      v = std::min(v * 10 + (b - '0'), 99999);
      return;
    }
    if (b == ';' || b == ':') {
      if (inter) {
        state = CsiIgnore;
        return;
      }
      // A leading ';' means an empty first field: "CSI ;5H" gives params {0, 5} with nparams 2.
      if (nparams == 0) nparams = 1;
      // The 17th field makes the sequence ignored.
      if (nparams >= kMaxParams) {
        state = CsiIgnore;
        return;
      }
      params[nparams] = 0;
      sub[nparams] = (b == ':');
      ++nparams;
      paramStarted = true;
      return;
    }
    // A marker is accepted only first; a later one, or a second one, makes the sequence ignored.
    if (b >= 0x3C && b <= 0x3F) {  // private marker, only first
      if (nparams == 0 && !paramStarted && !priv && !inter) {
        priv = char(b);
      } else {
        state = CsiIgnore;
      }
      return;
    }
    if (b <= 0x2F) {
      inter = char(b);
      return;
    }
    // Every byte left here is 0x40..0x7E, a final byte.
    state = Ground;
    csiDispatch(char(b));
  }

  // Parameter i, or `def` when missing or 0.
  int arg(int i, int def = 1) const {
    // Missing and 0 both give def, so CSI 0 A moves one row just like CSI A.
    if (i >= nparams) return def;
    return params[i] == 0 ? def : params[i];
  }
  // The raw value with 0 for missing, for selectors where 0 is itself a choice.
  int arg0(int i) const { return i < nparams ? params[i] : 0; }

  void replyText(const std::string& text) {
    if (s.reply) s.reply(text);
  }

  // --- ESC -----------------------------------------------------------------

  void escDispatch(char f) {
    // ESC finals without an intermediate. C1 controls arrive here through printCode too.
    switch (f) {
      case '[':
        startCsi();
        return;
      case ']':
        state = Osc;
        osc.clear();
        oscOverflow = false;
        return;
      // DCS, SOS, PM and APC open strings that Str swallows.
      case 'P':
      case 'X':
      case '^':
      case '_':
        state = Str;
        return;
      case '7':
        saveCursor();
        return;
      case '8':
        restoreCursor();
        return;
      case '=':
        s.modes_.appKeypad = true;
        return;
      case '>':
        s.modes_.appKeypad = false;
        return;
      case 'D':
        index();
        return;
      case 'E':
        index();
        s.curCol_ = 0;
        s.wrapNext_ = false;
        return;
      case 'H':
        // Sets a tab stop at the cursor column.
        tabs[s.curCol_] = true;
        return;
      case 'M':
        reverseIndex();
        return;
      // N and O single-shift G2 or G3; n and o lock G2 or G3 into GL.
      case 'N':
        singleShift = 2;
        return;
      case 'O':
        singleShift = 3;
        return;
      case 'n':
        gl = 2;
        return;
      case 'o':
        gl = 3;
        return;
      case 'c':
        reset();
        return;
      case 'Z':
        // The same reply as CSI c.
        replyText("\x1b[?62;22c");
        return;
      default:
        return;
    }
  }

  // '(' .. '+' minus '(' gives 0..3, so the four intermediates designate G0..G3. A final other
  // than '0' or 'A' designates 'B'.
  void escInterDispatch(char i, char f) {
    switch (i) {
      case '(':
      case ')':
      case '*':
      case '+':
        g[i - '('] = (f == '0' || f == 'A') ? f : 'B';
        return;
      case '#':
        if (f == '8') alignmentTest();
        return;
      default:
        return;
    }
  }

  // Fills every row with 'E' in default colours, not the pen's, then resets the region and homes
  // the cursor.
  void alignmentTest() {
    XtermCell e;
    e.ch = 'E';
    for (int r = 0; r < kRows; ++r) {
      fill(line(r), 0, kCols, e);
      s.wrapped_[r] = false;
    }
    top = 0;
    bottom = kRows - 1;
    moveTo(0, 0);
    s.dirty_ = kAllRows;
  }

  // --- OSC -----------------------------------------------------------------

  void oscDispatch() {
    // The text must be digits, ';' and then the text. "2;hello" gives ps 2, i 1 and the title
    // "hello". Only 0 and 2 reach the title callback.
    size_t i = 0;
    int ps = 0;
    while (i < osc.size() && osc[i] >= '0' && osc[i] <= '9') ps = std::min(ps * 10 + (osc[i++] - '0'), 99999);
    // i == 0 means no digits were read; i at the end means no ';' follows them.
    if (i == 0 || i >= osc.size() || osc[i] != ';') return;
    if (ps != 0 && ps != 1 && ps != 2) return;
    if (ps == 1) return;  // the icon name: nothing shows it
    if (!s.title) return;
    // Decode the text, drop control characters, keep at most 128 characters.
    std::string out;
    size_t count = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(osc.data()) + i + 1;
    const auto* end = reinterpret_cast<const uint8_t*>(osc.data()) + osc.size();
    // count counts kept characters, not bytes.
    while (p < end && count < kMaxTitle) {
      char32_t c = *p++;
      if (c >= 0x80) {
        int need = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        // These ranges follow UTF-8's rules: E0 and F0 refuse overlong forms, ED refuses
        // surrogates, and F4 stops at U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
          need = 1;
          c &= 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
          need = 2;
          if (c == 0xE0) lo = 0xA0;
          if (c == 0xED) hi = 0x9F;
          c &= 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
          need = 3;
          if (c == 0xF0) lo = 0x90;
          if (c == 0xF4) hi = 0x8F;
          c &= 0x07;
        } else {
          c = 0xFFFD;
        }
        while (need > 0) {
          // A bad or missing continuation yields U+FFFD. The bad byte is not consumed, so it is
          // read as the next character.
          if (p >= end || *p < lo || *p > hi) {
            c = 0xFFFD;
            break;
          }
          c = (c << 6) | (*p++ & 0x3F);
          lo = 0x80;
          hi = 0xBF;
          --need;
        }
      }
      // C0, DEL and C1 characters are dropped; U+FFFD is kept.
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
      AppendUtf8(out, c);
      ++count;
    }
    s.title(std::move(out));
  }

  // --- CSI -----------------------------------------------------------------

  void csiDispatch(char f) {
    // '?' sequences: DECRQM, DECSET and DECRST over every parameter, selective erase handled as
    // plain ED/EL, and the DEC cursor report.
    if (priv == '?') {
      if (inter == '$' && f == 'p') {
        reportMode(true, arg0(0));
        return;
      }
      if (inter) return;
      switch (f) {
        case 'h':
        case 'l':
          // With no parameters the loop runs once, with mode 0, which setPrivateMode ignores.
          for (int i = 0; i < std::max(nparams, 1); ++i) setPrivateMode(arg0(i), f == 'h');
          return;
        case 'J':
          eraseDisplay(arg0(0));
          return;
        case 'K':
          eraseLine(arg0(0));
          return;
        case 'n':
          if (arg0(0) == 6) reportCursor(true);
          return;
        default:
          return;
      }
    }
    if (priv == '>') {
      // Secondary device attributes, only for parameter 0.
      if (!inter && f == 'c' && arg0(0) == 0) replyText("\x1b[>1;10;0c");
      return;
    }
    // Other private markers are ignored.
    if (priv) return;
    if (inter) {
      if (inter == ' ' && f == 'q') {
        const int v = arg0(0);
        // DECSCUSR values above 6 leave the style as it was.
        if (v <= 6) s.cursorStyle_ = v;
      } else if (inter == '!' && f == 'p') {
        softReset();
      } else if (inter == '$' && f == 'p') {
        reportMode(false, arg0(0));
      }
      return;
    }
    // The position before the move, which every relative case below starts from.
    const int row = s.curRow_, col = s.curCol_;
    switch (f) {
      case '@': {
        s.wrapNext_ = false;
        insertBlanks(arg(0));
        return;
      }
      case 'A': {
        // CUU stops at the top margin when the cursor is at or below it, else at row 0. With top=5
        // and row 10, CSI 20 A lands on row 5.
        const int lim = row >= top ? top : 0;
        moveTo(std::max(row - arg(0), lim), col);
        return;
      }
      case 'B':
      case 'e': {
        const int lim = row <= bottom ? bottom : kRows - 1;
        moveTo(std::min(row + arg(0), lim), col);
        return;
      }
      case 'C':
      case 'a':
        // CUF is clamped at the last column and never wraps.
        moveTo(row, col + arg(0));
        return;
      case 'D':
        moveTo(row, col - arg(0));
        return;
      case 'E': {
        const int lim = row <= bottom ? bottom : kRows - 1;
        moveTo(std::min(row + arg(0), lim), 0);
        return;
      }
      case 'F': {
        const int lim = row >= top ? top : 0;
        moveTo(std::max(row - arg(0), lim), 0);
        return;
      }
      case 'G':
      case '`':
        moveTo(row, arg(0) - 1);
        return;
      case 'H':
      case 'f':
        // The parameters are 1-based: CSI 5;10H goes to row 4, column 9, relative to top in origin
        // mode.
        moveToOrigin(arg(0) - 1, arg(1) - 1);
        return;
      case 'I':
        tabForward(arg(0));
        return;
      case 'J':
        eraseDisplay(arg0(0));
        return;
      case 'K':
        eraseLine(arg0(0));
        return;
      case 'L':
        // Insert and delete line act only when the cursor is inside the region, and they always
        // leave it at column 0.
        if (inRegion()) {
          scrollDown(row, bottom, arg(0));
          moveTo(row, 0);
        }
        return;
      case 'M':
        if (inRegion()) {
          scrollUpNoKeep(row, bottom, arg(0));
          moveTo(row, 0);
        }
        return;
      // Cells col+n .. end move left to col, and the freed right end is blanked with the pen's
      // colours.
      case 'P': {
        s.wrapNext_ = false;
        const int n = std::min(arg(0), kCols - col);
        XtermCell* r = line(row);
        splitWide(r, col);
        splitWide(r, col + n);
        std::memmove(static_cast<void*>(r + col), r + col + n, sizeof(XtermCell) * size_t(kCols - col - n));
        fill(r, kCols - n, kCols, blank());
        dirty(row);
        return;
      }
      case 'S':
        // With more than one parameter, CSI S and CSI T do nothing. A scroll-up at region top 0 on
        // the main screen sends rows to history.
        if (nparams <= 1) scrollUp(top, bottom, arg(0));
        return;
      case 'T':
        if (nparams <= 1) scrollDown(top, bottom, arg(0));
        return;
      case 'X': {
        s.wrapNext_ = false;
        // ECH erases from the cursor without moving it.
        eraseCells(row, col, std::min(kCols, col + arg(0)));
        return;
      }
      case 'Z':
        tabBack(arg(0));
        return;
      case 'b':
        // Nothing happens before a character has printed. The count is capped at one full screen.
        if (lastChar) {
          const int n = std::min(arg(0), kCols * kRows);
          for (int i = 0; i < n; ++i) print(lastChar);
        }
        return;
      case 'c':
        if (arg0(0) == 0) replyText("\x1b[?62;22c");
        return;
      case 'd':
        moveToOrigin(arg(0) - 1, col);
        return;
      case 'g':
        // 0 clears the stop at the cursor, 3 clears all stops, and other values do nothing.
        if (arg0(0) == 0) {
          tabs[col] = false;
        } else if (arg0(0) == 3) {
          std::fill(std::begin(tabs), std::end(tabs), false);
        }
        return;
      case 'h':
      case 'l':
        // Only IRM (4) and LNM (20) are kept; other ANSI modes are ignored.
        for (int i = 0; i < std::max(nparams, 1); ++i) {
          const int m = arg0(i);
          if (m == 4) insert = f == 'h';
          if (m == 20) newline = f == 'h';
        }
        return;
      case 'm':
        sgr();
        return;
      case 'n':
        if (arg0(0) == 5) replyText("\x1b[0n");
        if (arg0(0) == 6) reportCursor(false);
        return;
      case 'r': {
        const int t = arg(0) - 1;
        // Defaults are 1 and kRows, and the bottom is clamped to kRows. CSI 5;20r gives top 4 and
        // bottom 19. A top at or below the bottom (say CSI 30;10r) changes nothing.
        const int b = (nparams >= 2 && params[1] > 0) ? std::min(params[1], kRows) - 1 : kRows - 1;
        if (t < b) {
          top = t;
          bottom = b;
          moveToOrigin(0, 0);
        }
        return;
      }
      case 's':
        // Only the bare forms save or restore; with parameters, CSI s and CSI u do nothing.
        if (nparams == 0) saveCursor();
        return;
      case 'u':
        if (nparams == 0) restoreCursor();
        return;
      case 't':
        // Answers only 18, reporting rows then columns.
        if (arg0(0) == 18) replyText("\x1b[8;" + std::to_string(kRows) + ";" + std::to_string(kCols) + "t");
        return;
      default:
        return;
    }
  }

  // DL: rows deleted inside the screen never go to the history.
  void scrollUpNoKeep(int t, int b, int n) {
    // With scrolledOff empty, scrollUp's keep is false. The callback is moved out and moved back
    // unchanged.
    auto keep = std::move(s.scrolledOff);
    s.scrolledOff = nullptr;
    scrollUp(t, b, n);
    s.scrolledOff = std::move(keep);
  }

  // 0 erases from the cursor to the end, 1 from the start through the cursor, 2 everything, and 3
  // only asks the history to clear. The cursor never moves.
  void eraseDisplay(int mode) {
    s.wrapNext_ = false;
    const int row = s.curRow_, col = s.curCol_;
    if (mode == 0) {
      eraseCells(row, col, kCols);
      s.wrapped_[row] = false;
      if (row + 1 < kRows) eraseRows(row + 1, kRows - 1);
    } else if (mode == 1) {
      if (row > 0) eraseRows(0, row - 1);
      // Mode 1 leaves the cursor row's wrap flag, since its end is untouched.
      eraseCells(row, 0, col + 1);
    } else if (mode == 2) {
      eraseRows(0, kRows - 1);
    } else if (mode == 3) {
      if (s.historyCleared) s.historyCleared();
    }
  }

  void eraseLine(int mode) {
    s.wrapNext_ = false;
    const int row = s.curRow_, col = s.curCol_;
    if (mode == 0) {
      eraseCells(row, col, kCols);
      s.wrapped_[row] = false;
    } else if (mode == 1) {
      eraseCells(row, 0, col + 1);
    } else if (mode == 2) {
      eraseCells(row, 0, kCols);
      s.wrapped_[row] = false;
    }
  }

  // In origin mode the row counts from the region top: with top=4, screen row 10 reports as 7.
  void reportCursor(bool dec) {
    int row = s.curRow_ + 1;
    if (origin) row -= top;
    const int col = s.curCol_ + 1;
    replyText(std::string(dec ? "\x1b[?" : "\x1b[") + std::to_string(row) + ";" + std::to_string(col) + "R");
  }

  // --- SGR -----------------------------------------------------------------

  // An extended colour starting at params[i] (the 38/48): returns the index of
  // its last parameter, and sets `out` when it is well formed.
  int extendedColour(int i, XtermColor& out, bool& ok) {
    // Returns the index of the last parameter this colour used, and ok stays false for a malformed
    // or out-of-range colour. "38;5" with nothing after it uses up the rest of the list.
    ok = false;
    // The colon form: 38:5:n, 38:2:r:g:b or 38:2:id:r:g:b.
    if (i + 1 < nparams && sub[i + 1]) {
      // j is the first ':' field after 38, and count is the number of ':' fields in a row.
      int j = i + 1;
      int count = 0;
      while (j + count < nparams && sub[j + count]) ++count;
      const int kind = params[j];
      if (kind == 5 && count >= 2) {
        out = XtermColor::Palette(std::min(params[j + 1], 255));
        // An index above 255 leaves ok false, so the pen keeps its colour.
        ok = params[j + 1] <= 255;
      } else if (kind == 2 && count >= 4) {
        // With five or more fields the first after the 2 is a colour-space id, which is skipped:
        // 38:2::10:20:30 gives 10, 20, 30.
        const int base = count >= 5 ? j + 2 : j + 1;
        const int r = params[base], g2 = params[base + 1], b = params[base + 2];
        ok = r <= 255 && g2 <= 255 && b <= 255;
        out = XtermColor::Rgb(r, g2, b);
      }
      return j + count - 1;
    }
    if (i + 1 >= nparams) return i;
    const int kind = params[i + 1];
    if (kind == 5) {
      if (i + 2 >= nparams) return nparams - 1;
      ok = params[i + 2] <= 255;
      out = XtermColor::Palette(std::min(params[i + 2], 255));
      return i + 2;
    }
    if (kind == 2) {
      if (i + 4 >= nparams) return nparams - 1;
      const int r = params[i + 2], g2 = params[i + 3], b = params[i + 4];
      ok = r <= 255 && g2 <= 255 && b <= 255;
      out = XtermColor::Rgb(r, g2, b);
      return i + 4;
    }
    // An unknown kind uses up only itself.
    return i + 1;
  }

  // nparams 0 (a bare CSI m) resets the pen. Each parameter sets next to the index just after the
  // fields it used, and i jumps there.
  void sgr() {
    if (nparams == 0) {
      pen = Pen{};
      return;
    }
    for (int i = 0; i < nparams; ++i) {
      const int p = params[i];
      // Sub-parameters of an attribute other than a colour are skipped.
      int next = i + 1;
      while (next < nparams && sub[next] && p != 38 && p != 48 && p != 58) ++next;
      // ':' fields after a non-colour code are skipped, so "4:3" uses up two fields.
      switch (p) {
        case 0:
          pen = Pen{};
          break;
        case 1:
          pen.attrs |= XtermBold;
          break;
        case 2:
          pen.attrs |= XtermFaint;
          break;
        case 3:
          pen.attrs |= XtermItalic;
          break;
        case 4:
          // 4:0 turns underline off; any other underline style turns plain underline on.
          if (next > i + 1 && params[i + 1] == 0) {
            pen.attrs &= ~XtermUnderline;
          } else {
            pen.attrs |= XtermUnderline;
          }
          break;
        case 5:
        case 6:
          pen.attrs |= XtermBlink;
          break;
        case 7:
          pen.attrs |= XtermInverse;
          break;
        case 8:
          pen.attrs |= XtermInvisible;
          break;
        case 9:
          pen.attrs |= XtermStrike;
          break;
        case 21:
          pen.attrs |= XtermUnderline;
          break;
        case 22:
          pen.attrs &= ~(XtermBold | XtermFaint);
          break;
        case 23:
          pen.attrs &= ~XtermItalic;
          break;
        case 24:
          pen.attrs &= ~XtermUnderline;
          break;
        case 25:
          pen.attrs &= ~XtermBlink;
          break;
        case 27:
          pen.attrs &= ~XtermInverse;
          break;
        case 28:
          pen.attrs &= ~XtermInvisible;
          break;
        case 29:
          pen.attrs &= ~XtermStrike;
          break;
        case 38:
        case 48:
        case 58: {
          XtermColor c;
          bool ok = false;
          // 58 is parsed only so its fields are skipped. A colour that is not ok leaves the pen as
          // it was.
          next = extendedColour(i, c, ok) + 1;
          if (ok && p == 38) pen.fg = c;
          if (ok && p == 48) pen.bg = c;
          break;
        }
        case 39:
          pen.fg = XtermColor();
          break;
        case 49:
          pen.bg = XtermColor();
          break;
        default:
          if (p >= 30 && p <= 37) {
            pen.fg = XtermColor::Palette(p - 30);
          } else if (p >= 40 && p <= 47) {
            pen.bg = XtermColor::Palette(p - 40);
          } else if (p >= 90 && p <= 97) {
            pen.fg = XtermColor::Palette(p - 90 + 8);
          } else if (p >= 100 && p <= 107) {
            pen.bg = XtermColor::Palette(p - 100 + 8);
          }
          break;
      }
      // The loop's ++i then lands on next.
      i = next - 1;
    }
  }

  // --- modes ---------------------------------------------------------------

  void setMouse(XtermMouseTracking m, bool on) {
    // Only one tracking mode holds at a time. Turning any of them off sets Off, even when another
    // mode is active.
    s.modes_.mouse = on ? m : XtermMouseTracking::Off;
  }

  void setPrivateMode(int m, bool on) {
    XtermInputModes& im = s.modes_;
    switch (m) {
      case 1:
        im.appCursorKeys = on;
        break;
      case 5:
        // A full repaint happens only when the setting actually changes.
        if (s.reverseVideo_ != on) s.dirty_ = kAllRows;
        s.reverseVideo_ = on;
        break;
      case 6:
        origin = on;
        // Homes the cursor: to the region top when origin mode comes on, to row 0 when it goes
        // off.
        moveToOrigin(0, 0);
        break;
      case 7:
        autowrap = on;
        if (!on) s.wrapNext_ = false;
        break;
      case 9:
        setMouse(XtermMouseTracking::X10, on);
        break;
      case 12:
        // Blinking cursor on or off: keep the shape.
        if (on && s.cursorStyle_ >= 2 && (s.cursorStyle_ & 1) == 0) --s.cursorStyle_;
        if (!on && (s.cursorStyle_ <= 1 || (s.cursorStyle_ & 1) != 0)) s.cursorStyle_ = s.cursorStyle_ <= 1 ? 2 : s.cursorStyle_ + 1;
        break;
      case 25:
        s.cursorVisible_ = on;
        break;
      case 66:
        im.appKeypad = on;
        break;
      case 1000:
        setMouse(XtermMouseTracking::Normal, on);
        break;
      case 1002:
        setMouse(XtermMouseTracking::ButtonEvent, on);
        break;
      case 1003:
        setMouse(XtermMouseTracking::AnyEvent, on);
        break;
      case 1004:
        focusEvents = on;
        break;
      case 1006:
        // Turning an encoding off reverts to Default only while that encoding is the current one.
        if (on) {
          im.mouseEncoding = XtermMouseEncoding::Sgr;
        } else if (im.mouseEncoding == XtermMouseEncoding::Sgr) {
          im.mouseEncoding = XtermMouseEncoding::Default;
        }
        break;
      case 1015:
        if (on) {
          im.mouseEncoding = XtermMouseEncoding::Urxvt;
        } else if (im.mouseEncoding == XtermMouseEncoding::Urxvt) {
          im.mouseEncoding = XtermMouseEncoding::Default;
        }
        break;
      case 47:
      case 1047:
        // 47 and 1047 only switch screens; only 1047 clears the alternate screen on the way out.
        switchScreen(on, m == 1047);
        break;
      case 1048:
        if (on) {
          saveCursor();
        } else {
          restoreCursor();
        }
        break;
      case 1049:
        // As xterm: the save and restore happen whichever screen is shown.
        if (on) {
          saveCursor();
          switchScreen(true, false);
          // The alternate screen is cleared on every entry, with the pen's colours.
          eraseRows(0, kRows - 1);
        } else {
          switchScreen(false, false);
          restoreCursor();
        }
        break;
      case 2004:
        im.bracketedPaste = on;
        break;
      default:
        break;
    }
  }

  // 1047 clears the alternate screen when leaving it.
  void switchScreen(bool toAlt, bool clearOnLeave) {
    // Switching to the screen already shown does nothing. Each screen keeps its own cells and wrap
    // flags.
    if (toAlt == s.alt_) return;
    if (!toAlt && clearOnLeave) eraseRows(0, kRows - 1);
    s.alt_ = toAlt;
    s.rows_ = toAlt ? altRows : mainRows;
    s.wrapped_ = toAlt ? altWrapped : mainWrapped;
    s.dirty_ = kAllRows;
    // The combining target belongs to the other screen.
    lastRow = -1;
  }

  // DECRQM: 1 set, 2 reset, 0 not recognised.
  void reportMode(bool dec, int m) {
    // Replies CSI [?] m ; v $ y. With the cursor visible, CSI ? 25 $ p gives "\x1b[?25;1$y".
    int v = 0;
    const XtermInputModes& im = s.modes_;
    auto b = [](bool on) { return on ? 1 : 2; };
    if (dec) {
      switch (m) {
        case 1: v = b(im.appCursorKeys); break;
        case 5: v = b(s.reverseVideo_); break;
        case 6: v = b(origin); break;
        case 7: v = b(autowrap); break;
        case 9: v = b(im.mouse == XtermMouseTracking::X10); break;
        case 12: v = b(s.cursorBlinks()); break;
        case 25: v = b(s.cursorVisible_); break;
        case 47:
        case 1047:
        case 1049: v = b(s.alt_); break;
        case 66: v = b(im.appKeypad); break;
        case 1000: v = b(im.mouse == XtermMouseTracking::Normal); break;
        case 1002: v = b(im.mouse == XtermMouseTracking::ButtonEvent); break;
        case 1003: v = b(im.mouse == XtermMouseTracking::AnyEvent); break;
        case 1004: v = b(focusEvents); break;
        case 1006: v = b(im.mouseEncoding == XtermMouseEncoding::Sgr); break;
        case 1015: v = b(im.mouseEncoding == XtermMouseEncoding::Urxvt); break;
        case 2004: v = b(im.bracketedPaste); break;
        default: break;
      }
    } else {
      if (m == 4) v = b(insert);
      if (m == 20) v = b(newline);
    }
    replyText(std::string(dec ? "\x1b[?" : "\x1b[") + std::to_string(m) + ";" + std::to_string(v) + "$y");
  }

  // --- save, restore, resets -----------------------------------------------

  Saved& saved() { return s.alt_ ? savedAlt : savedMain; }

  // Saves to the slot of the screen shown, so main and alternate saves do not overwrite each
  // other.
  void saveCursor() {
    Saved& sv = saved();
    sv.row = s.curRow_;
    sv.col = s.curCol_;
    sv.wrapNext = s.wrapNext_;
    sv.origin = origin;
    sv.pen = pen;
    std::copy(std::begin(g), std::end(g), sv.g);
    sv.gl = gl;
  }

  void restoreCursor() {
    const Saved& sv = saved();
    origin = sv.origin;
    pen = sv.pen;
    std::copy(std::begin(sv.g), std::end(sv.g), g);
    gl = sv.gl;
    // In origin mode the row is kept inside the scrolling region.
    moveTo(origin ? std::clamp(sv.row, top, bottom) : sv.row, sv.col);
    // A pending wrap comes back only if autowrap is on now.
    s.wrapNext_ = sv.wrapNext && autowrap;
  }

  // Resets modes, region, charsets, pen and both save slots; the cells and cursor position stay.
  void softReset() {
    s.cursorVisible_ = true;
    insert = false;
    origin = false;
    autowrap = true;
    s.modes_.appKeypad = false;
    s.modes_.appCursorKeys = false;
    top = 0;
    bottom = kRows - 1;
    std::fill(std::begin(g), std::end(g), 'B');
    gl = 0;
    singleShift = -1;
    pen = Pen{};
    savedMain = Saved{};
    savedAlt = Saved{};
  }

  // Switches back to the main screen first, so rows_ and wrapped_ point at main. Then both screens
  // are cleared to default cells, every mode and the parser are reset, and everything is
  // repainted.
  void reset() {
    if (s.alt_) switchScreen(false, false);
    pen = Pen{};
    for (int r = 0; r < kRows; ++r) {
      fill(mainRows[r], 0, kCols, XtermCell{});
      fill(altRows[r], 0, kCols, XtermCell{});
      mainWrapped[r] = altWrapped[r] = false;
    }
    softReset();
    s.modes_ = XtermInputModes{};
    newline = false;
    s.reverseVideo_ = false;
    s.cursorStyle_ = 0;
    focusEvents = false;
    resetTabs();
    lastChar = 0;
    lastRow = -1;
    moveTo(0, 0);
    state = Ground;
    // A half-received UTF-8 character is dropped.
    utfNeed = 0;
    s.dirty_ = kAllRows;
  }
};

// modes_ is a reference to the caller's input modes. Impl's constructor points rows_ and wrapped_
// at the main screen and runs reset(), so the screen is ready before the first Feed.
XtermScreen::XtermScreen(XtermInputModes& modes) : modes_(modes), impl_(new Impl(*this)) {}

XtermScreen::~XtermScreen() { delete impl_; }

// Parser and UTF-8 state persist between calls, so the stream may be split anywhere: an ESC in one
// call and "[2J" in the next act as one sequence.
void XtermScreen::Feed(const uint8_t* bytes, size_t n) { impl_->feed(bytes, bytes + n); }

// The same full reset as ESC c.
void XtermScreen::Reset() { impl_->reset(); }
