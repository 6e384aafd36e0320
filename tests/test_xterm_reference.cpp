// SPDX-License-Identifier: MIT
// The xterm screen against libvterm: recordings of real programs on an 80x24
// pseudo-terminal (tests/data/xterm, made by tools/record_xterm_session.py)
// and generated sequences go through both, whole and in random chunks, and
// every cell (character, marks, width, colours, attributes) and the cursor
// must match libvterm's screen after the same bytes.
//
// Where libvterm and xterm disagree the xterm screen follows xterm; those
// places are listed next to the generator below and kept out of the streams
// that are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/xterm_screen.h"

#ifdef SKELBO_HAVE_VTERM
#include <vterm.h>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recording's bytes. DECCOLM (ESC [ ? 3 h / l) is taken out: xterm ignores
// it unless 132 columns are allowed (not by default), libvterm clears the
// screen; vttest sends it.
std::string Recorded(const std::string& name) {
  std::string bytes = ReadFile(std::string(SKELBO_SOURCE_DIR) + "/tests/data/xterm/" + name + ".bin");
  for (const char* deccolm : {"\x1b[?3h", "\x1b[?3l"}) {
    for (size_t at; (at = bytes.find(deccolm)) != std::string::npos;) bytes.erase(at, 5);
  }
  return bytes;
}

class Reference {
 public:
  Reference() {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Reference() { vterm_free(vt_); }
  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    char sink[4096];
    while (vterm_output_read(vt_, sink, sizeof sink) > 0) {
    }
  }
  VTermScreen* screen() const { return screen_; }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

std::string ColourText(const XtermColor& c) {
  if (c.isDefault()) return "default";
  if (c.isIndexed()) return "index " + std::to_string(c.index());
  return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
}

std::string VColourText(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default";
  if (VTERM_COLOR_IS_INDEXED(&c)) return "index " + std::to_string(c.indexed.idx);
  return "rgb(" + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue) +
         ")";
}

std::string CharText(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}

// libvterm draws two DEC line-drawing characters differently from xterm:
// 0x79 and 0x7A of the DEC Special Graphics set are U+2264 and U+2265 (less-
// and greater-than-or-equal) in xterm, U+2A7D and U+2A7E (their slanted
// forms) in libvterm. The xterm screen follows xterm.
char32_t FromLibvterm(uint32_t c) {
  if (c == ' ') return 0;
  if (c == 0x2A7D) return 0x2264;
  if (c == 0x2A7E) return 0x2265;
  return c;
}

// Row r of both screens, for a failure message: characters, then each
// cell's background where it is not the default.
std::string RowPicture(const XtermScreen& x, const Reference& ref, int r) {
  std::string ours = "ours:     ", theirs = "libvterm: ";
  std::string ourBg = "ours bg:     ", theirBg = "libvterm bg: ";
  for (int c = 0; c < kCols; ++c) {
    const XtermCell& a = x.cell(r, c);
    VTermScreenCell b;
    vterm_screen_get_cell(ref.screen(), VTermPos{r, c}, &b);
    ours += a.width == 0 ? '_' : a.ch == 0 ? '.' : a.ch < 128 ? char(a.ch) : '?';
    theirs += b.chars[0] == 0 ? '.' : b.chars[0] == 0xFFFFFFFF ? '_' : b.chars[0] < 128 ? char(b.chars[0]) : '?';
    ourBg += a.bg.isDefault() ? '.' : a.bg.isIndexed() ? char('a' + a.bg.index() % 26) : '#';
    theirBg += VTERM_COLOR_IS_DEFAULT_BG(&b.bg) ? '.' : VTERM_COLOR_IS_INDEXED(&b.bg) ? char('a' + b.bg.indexed.idx % 26) : '#';
  }
  return "\n" + ours + "\n" + theirs + "\n" + ourBg + "\n" + theirBg;
}

// The first difference between the two screens, or "".
std::string Compare(const XtermScreen& x, const Reference& ref) {
  for (int r = 0; r < kRows; ++r) {
    bool skipNext = false;
    for (int c = 0; c < kCols; ++c) {
      const XtermCell& ours = x.cell(r, c);
      VTermScreenCell theirs;
      vterm_screen_get_cell(ref.screen(), VTermPos{r, c}, &theirs);
      auto whereText = [&] { return RowPicture(x, ref, r) + "\nrow " + std::to_string(r) + " col " + std::to_string(c) + ": "; };
#define where whereText()
      if (skipNext) {
        skipNext = false;
        continue;
      }
      if (ours.width == 0) {
        // The right half of a wide character: libvterm has no cell of its own there.
        if (c == 0 || x.cell(r, c - 1).width != 2) return where + "continuation without a wide lead";
        continue;
      }
      const char32_t a = ours.ch == ' ' ? 0 : ours.ch;
      char32_t b = FromLibvterm(theirs.chars[0]);
      // DEC graphics 0x5F: a written blank in xterm, '_' in libvterm.
      if (ours.ch == ' ' && b == '_') b = 0;
      // A wide character partly overwritten: xterm blanks the half that is
      // left, libvterm keeps the character (and its width) there.
      // (Also one pushed half off the right edge by ICH: xterm blanks it.)
      if (a == 0 && b >= 0x1100 && (c + 1 == kCols || x.cell(r, c + 1).width != 0)) continue;
      if (theirs.width == 2 && ours.width == 1 && b < 0x1100) theirs.width = 1;
      // libvterm gives some DEC line-drawing characters (U+23BA..U+23BD,
      // U+2409..U+2424) two cells; xterm one. The cell after is not compared.
      if (theirs.width == 2 && ours.width == 1 && ((b >= 0x23BA && b <= 0x23BD) || (b >= 0x2409 && b <= 0x2424))) {
        theirs.width = 1;
        skipNext = true;
      }
      if (a != b)
        return where + "character " + CharText(ours.ch) + ", libvterm " + CharText(theirs.chars[0]);
      for (int m = 0; m < XtermCell::kMaxMarks && b != 0; ++m) {
        if (ours.marks[m] != theirs.chars[m + 1])
          return where + "mark " + std::to_string(m) + " " + CharText(ours.marks[m]) + ", libvterm " +
                 CharText(theirs.chars[m + 1]);
        if (theirs.chars[m + 1] == 0) break;
      }
      if (a != 0 && ours.width != theirs.width)
        return where + "width " + std::to_string(ours.width) + ", libvterm " + std::to_string(theirs.width) +
               " for " + CharText(ours.ch);
      if (ColourText(ours.bg) != VColourText(theirs.bg, false))
        return where + "background " + ColourText(ours.bg) + ", libvterm " + VColourText(theirs.bg, false);
      if (a == 0) continue;  // a blank's foreground and attributes do not show
      if (ColourText(ours.fg) != VColourText(theirs.fg, true))
        return where + "foreground " + ColourText(ours.fg) + ", libvterm " + VColourText(theirs.fg, true);
      const struct {
        const char* name;
        bool ours, theirs;
      } attrs[] = {
          {"bold", (ours.attrs & XtermBold) != 0, theirs.attrs.bold != 0},
          {"underline", (ours.attrs & XtermUnderline) != 0, theirs.attrs.underline != 0},
          {"italic", (ours.attrs & XtermItalic) != 0, theirs.attrs.italic != 0},
          {"blink", (ours.attrs & XtermBlink) != 0, theirs.attrs.blink != 0},
          // libvterm shows reverse video (DECSCNM) in every cell's attribute.
          {"inverse", ((ours.attrs & XtermInverse) != 0) != x.reverseVideo(), theirs.attrs.reverse != 0},
          {"strike", (ours.attrs & XtermStrike) != 0, theirs.attrs.strike != 0},
      };
      for (const auto& at : attrs) {
        if (at.ours != at.theirs)
          return where + at.name + " " + (at.ours ? "on" : "off") + ", libvterm " + (at.theirs ? "on" : "off");
      }
    }
  }
#undef where
  VTermPos p = ref.cursor();
  // After a wide character that fills the last two columns, xterm keeps the
  // cursor in the last column with the wrap pending; libvterm puts it back
  // on the character's left half (and keeps it there through later moves up
  // and down, so the generator ends such a line with a CR).
  if (x.wrapPending() && x.cursorCol() == kCols - 1 && x.cell(x.cursorRow(), kCols - 1).width == 0 &&
      p.row == x.cursorRow() && p.col == kCols - 2)
    p.col = kCols - 1;
  if (p.row != x.cursorRow() || p.col != x.cursorCol())
    return "cursor at row " + std::to_string(x.cursorRow()) + " col " + std::to_string(x.cursorCol()) +
           ", libvterm row " + std::to_string(p.row) + " col " + std::to_string(p.col);
  return {};
}

// Feeds `bytes` to a fresh screen in chunks of random size (seeded), or
// whole for seed 0.
void FeedChunked(XtermScreen& x, const std::string& bytes, unsigned seed) {
  if (seed == 0) {
    x.Feed(bytes);
    return;
  }
  std::mt19937 rng(seed);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t n = std::min(bytes.size() - pos, size_t(1 + rng() % 17));
    x.Feed(std::string_view(bytes).substr(pos, n));
    pos += n;
  }
}

// --- recordings ------------------------------------------------------------

class Recording : public ::testing::TestWithParam<const char*> {};

TEST_P(Recording, EveryCellMatchesLibvtermWholeAndInChunks) {
  const std::string bytes = Recorded(GetParam());
  ASSERT_FALSE(bytes.empty()) << GetParam();
  for (unsigned seed : {0u, 1u, 2u, 3u}) {
    XtermInputModes modes;
    XtermScreen x(modes);
    Reference ref;
    FeedChunked(x, bytes, seed);
    ref.feed(bytes);
    EXPECT_EQ(Compare(x, ref), "") << GetParam() << " with chunk seed " << seed;
  }
}

// Also compared at many points along the way, so that a difference that a
// later clear would hide still shows.
TEST_P(Recording, EveryPrefixMatchesLibvterm) {
  // vttest's screen-feature test checks that DECRC restores the character
  // sets, which xterm does and libvterm does not: its screens are compared
  // at the end only.
  if (std::string_view(GetParam()) == "vttest_2") GTEST_SKIP() << "DECRC and character sets differ in libvterm";
  const std::string bytes = Recorded(GetParam());
  ASSERT_FALSE(bytes.empty()) << GetParam();
  XtermInputModes modes;
  XtermScreen x(modes);
  Reference ref;
  // Each part ends before a CR or LF, as a program's writes mostly do (and
  // never inside a UTF-8 character, which libvterm loses when it is split
  // between two writes).
  const size_t step = std::max<size_t>(1, bytes.size() / 200);
  size_t next = 0;
  for (size_t pos = 0; pos < bytes.size(); pos = next) {
    next = std::min(bytes.size(), pos + step);
    while (next < bytes.size() && bytes[next] != '\r' && bytes[next] != '\n') ++next;
    const std::string part = bytes.substr(pos, next - pos);
    x.Feed(part);
    ref.feed(part);
    const std::string diff = Compare(x, ref);
    ASSERT_EQ(diff, "") << GetParam() << " after " << pos + part.size() << " bytes, the last part: "
                        << ::testing::PrintToString(part);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Recording,
                         ::testing::Values("shell", "vi", "nano", "less", "top", "htop", "dialog", "bootlog", "utf8",
                                           "linedraw", "vttest_1", "vttest_2", "vttest_3", "vttest_8"),
                         [](const auto& info) { return std::string(info.param); });


// --- generated sequences ---------------------------------------------------

// One random piece of terminal output: text (ASCII, Latin, wide, combining),
// controls, and the escape sequences the xterm screen acts on.
//
// Left out because libvterm and xterm disagree (the xterm screen follows
// xterm, and the direct tests in test_xterm_screen.cpp check xterm's way):
// - DECALN (ESC # 8): xterm also homes the cursor, libvterm leaves it;
// - a narrow character written over the left half of a wide one: xterm
//   blanks the right half, libvterm keeps the old width;
// - a wide character written with the cursor in the last column (no wrap
//   pending): xterm wraps it to the next line, libvterm cuts it;
// - a wide character at the last column with autowrap off, and the last
//   column overwritten without autowrap where it holds half of a wide
//   character: autowrap is not turned off here (the direct tests cover it);
// - SGR 38:2:Pi:r:g:b (the colon form with a colour-space id), which
//   libvterm misreads;
// - DEC graphics 0x79/0x7A (see FromLibvterm), and 0x5F, a blank in xterm
//   and '_' in libvterm: the generated text has no '_';
// - mode 47 (the alternate screen without clearing), which libvterm ignores;
// - DEC graphics 0x68 (U+2424), one cell in xterm, two in libvterm: the
//   generated text has no 'h' (other such characters: see Compare).
// - ICH and DCH on a row outside the scrolling region: xterm inserts and
//   deletes there as anywhere, libvterm does nothing.
// - erasing and editing (ED, EL, ECH, ICH, DCH) while a wrap is pending
//   after the last column: xterm forgets the pending wrap (the next
//   character goes to the last column), libvterm keeps it.
// - DECRC with nothing saved: xterm restores the power-on state (home,
//   default colours), libvterm a black background; each stream starts with
//   a DECSC so that this never happens;
// - DECRC's character sets: xterm restores the saved ones, libvterm keeps
//   the current ones; every DECRC here is followed by a choice of sets;
// - the colours a switch of screens clears with: xterm clears the alternate
//   screen with the current background when 1049 enters it and when 1047
//   leaves it, libvterm whenever it enters it; so only 1049 is generated,
//   with the default colours;
// - CUU, CUD, CNL, CPL and VPR stop at the scrolling region's margins in
//   xterm (when the cursor is inside the region), not in libvterm: they are
//   generated only without a region;
// - DECSTR resets the colours, attributes, character sets, the scrolling
//   region, origin mode, insert mode and autowrap (on, xterm's start-up
//   value) in xterm, not in libvterm: each generated DECSTR is followed by
//   SGR 0, ASCII sets, DECOM off, DECSTBM, IRM off and DECAWM on;
// - IL and DL return the cursor to the first column in xterm (as DEC's
//   terminals do), libvterm leaves the column: each generated one is
//   followed by a CR;
// - RIS ends reverse video (DECSCNM) in xterm, not in libvterm: each
//   generated RIS is followed by DECSCNM off;
// - RIS and DECSTR forget the saved cursor in xterm, not in libvterm: a
//   DECSC follows each generated one, and they are generated on the main
//   screen only; and RIS on the alternate screen returns to the main
//   screen in xterm, not in libvterm: RIS is generated on the main screen;
// - REP that reaches the last column: xterm wraps as for typed characters,
//   libvterm stops at the margin;
// - REP after a character with a combining mark: libvterm repeats the mark
//   too, xterm the character alone; REP right after RIS, where libvterm
//   still repeats the character from before the reset; and libvterm can
//   hang repeating a wide character: REP is generated right after plain
//   ASCII text only;
// - DECSC saves origin mode in xterm, not in libvterm: DECRC (and leaving
//   1049) is generated only where origin mode is as it was saved; and 1049
//   is not set again while the alternate screen is shown;
// - xterm keeps one saved cursor for each screen, libvterm one for both:
//   DECSC and DECRC are generated on the main screen only;
// - REP in insert mode: xterm inserts the repeated characters as it does
//   typed ones, libvterm overwrites;
// - a wide character in insert mode: xterm makes room for both cells,
//   libvterm for one.
struct GeneratorState {
  bool insert = false;              // IRM as the stream set it
  bool autowrap = true;             // DECAWM as the stream set it
  bool alt = false;                 // the alternate screen is shown
  bool origin = false, savedOrigin = false;  // DECOM now and at the last save
  bool markedLast = false;          // the last character had a combining mark
  int top = 0, bottom = kRows - 1;  // the scrolling region the stream set
  int cursorRow = 0, cursorCol = 0;
  bool wrapPending = false;
};

std::string RandomPiece(std::mt19937& rng, GeneratorState& g) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto num = [&](int n) { return std::to_string(pick(n)); };
  // REP only right after plain text (see above); the text cases clear this.
  const bool repOk = !g.markedLast;
  g.markedLast = true;
  static const char* const kCjk[] = {"\xE4\xB8\x80", "\xE6\xBC\xA2", "\xED\x95\x9C", "\xEF\xBC\xA1"};
  static const char* const kOther[] = {"\xC3\xA9", "\xCE\xB1", "\xD0\x96", "\xE2\x82\xAC", "\xE2\x94\x80"};
  static const char* const kMarks[] = {"\xCC\x81", "\xCC\x88", "\xCC\xA3"};
  switch (pick(40)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: {
      g.markedLast = false;
      std::string t;
      const int n = 1 + pick(pick(4) == 0 ? 90 : 12);
      for (int i = 0; i < n; ++i) t += char(0x20 + pick(95));
      std::replace(t.begin(), t.end(), '_', '-');
      std::replace(t.begin(), t.end(), 'h', 'H');
      return t;
    }
    case 8:
      if (g.insert || !g.autowrap || (g.cursorCol == kCols - 1 && !g.wrapPending)) return "\xE2\x94\x80";
      return std::string(kCjk[pick(4)]) + (g.cursorCol >= kCols - 3 ? "\r" : "");
    case 9:
      return std::string(kOther[pick(5)]) + (pick(2) ? kMarks[pick(3)] : "");
    case 10:
      return std::string(1, "\b\t\n\r\x0b\x0c\x0e\x0f\x07"[pick(9)]);
    case 11: {
      char f = "78DEHM"[pick(6)];
      if (g.alt && (f == '7' || f == '8')) f = 'D';
      if (f == '8' && g.origin != g.savedOrigin) f = 'E';
      if (f == '7') g.savedOrigin = g.origin;
      // libvterm's DECRC keeps the character sets (see above).
      return std::string("\x1b") + f + (f == '8' ? "\x1b(B\x1b)B\x0f" : "");
    }
    case 12:
      return std::string("\x1b") + "()"[pick(2)] + "0B"[pick(2)];
    case 13: {
      char f = "ABCDEFGIZ`ade"[pick(13)];
      const bool fullRegion = g.top == 0 && g.bottom == kRows - 1;
      if (!fullRegion && std::string_view("ABEFe").find(f) != std::string_view::npos) f = 'd';
      return "\x1b[" + (pick(3) ? num(30) : "") + f;
    }
    case 14: case 15:
      return "\x1b[" + num(26) + ";" + num(82) + "Hf"[pick(2)];
    case 16:
      if (g.wrapPending) return "\r";
      return "\x1b[" + (pick(2) ? num(3) : "") + "JK"[pick(2)];
    case 17: {
      const bool inRegion = g.cursorRow >= g.top && g.cursorRow <= g.bottom;
      const char* finals = g.wrapPending ? "LMST" : inRegion ? "@PXLMST" : "XLMST";
      const char f = finals[pick(int(std::strlen(finals)))];
      return "\x1b[" + num(12) + f + (f == 'L' || f == 'M' ? "\r" : "");
    }
    case 18: {
      const int t = 1 + pick(24);
      const int b = t + 1 + pick(24 - t + 1);
      if (pick(4) == 0 || b > kRows) {
        g.top = 0;
        g.bottom = kRows - 1;
        return "\x1b[r";
      }
      g.top = t - 1;
      g.bottom = b - 1;
      return "\x1b[" + std::to_string(t) + ";" + std::to_string(b) + "r";
    }
    case 19:
      return "\x1b[" + std::string(pick(2) ? "0" : "3") + "g";
    case 20:
      if (g.insert || !repOk || g.wrapPending || g.cursorCol > kCols - 6) return "\x1b[" + num(5) + "C";
      return "\x1b[" + num(5) + "b";
    case 21: case 22: case 23: case 24: {
      static const char* const kSgr[] = {"0", "1", "3", "4", "5", "7", "9", "22", "23", "24", "25", "27", "29",
                                         "39", "49", "", "21"};
      std::string out = "\x1b[";
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) {
        if (i) out += ';';
        switch (pick(6)) {
          case 0: out += std::to_string(30 + pick(8)); break;
          case 1: out += std::to_string(40 + pick(8)); break;
          case 2: out += std::to_string((pick(2) ? 90 : 100) + pick(8)); break;
          case 3: out += std::string(pick(2) ? "38" : "48") + (pick(2) ? ";5;" + num(256) : ";2;" + num(256) + ";" + num(256) + ";" + num(256)); break;
          case 4: out += std::string(pick(2) ? "38" : "48") + (pick(2) ? ":5:" + num(256) : ":2:" + num(256) + ":" + num(256) + ":" + num(256)); break;
          default: out += kSgr[pick(17)]; break;
        }
      }
      return out + "m";
    }
    case 25: {
      static const char* const kModes[] = {"?6", "?5", "4", "?25", "?1049", "?12", "?1", "?2004"};
      int m = pick(8);
      const bool set = pick(2);
      if (m == 4 && (set ? g.alt : g.origin != g.savedOrigin)) m = 7;
      if (m == 4 && set) g.savedOrigin = g.origin;
      if (m == 0) g.origin = set;
      if (m == 2) g.insert = set;

      if (m == 4) g.alt = set;
      // Leaving 1049 restores the cursor: the character sets as for DECRC.
      // The screens are switched with the default colours (see above).
      return std::string(m == 4 ? "\x1b[m" : "") + "\x1b[" + kModes[m] + (set ? "h" : "l") + (m == 4 ? "\x1b(B\x1b)B\x0f" : "");
    }
    case 26:
      return "\x1b[" + num(7) + " q";
    case 27:
      if (pick(8) == 0 && !g.alt) {
        g.top = 0;
        g.bottom = kRows - 1;
        g.insert = false;
        g.autowrap = true;
        g.origin = g.savedOrigin = false;
        return "\x1b[!p\x1b[m\x1b(B\x1b)B\x0f\x1b[?6l\x1b[r\x1b[4l\x1b[?7h\x1b" "7";
      }
      return "\x1b[" + num(3) + "I";
    case 28:
      return pick(2) ? "\x1b]0;title\x07" : "\x1bP1$r\x1b\\";
    case 29:
      if (pick(4) == 0 && !g.alt) {
        g.top = 0;
        g.bottom = kRows - 1;
        g.insert = false;
        g.autowrap = true;
        g.alt = false;
        g.origin = g.savedOrigin = false;
        return "\x1b" "c" "\x1b" "7" "\x1b[?5l";
      }
      return "\x1b[" + num(80) + "G";
    default: {
      g.markedLast = false;
      std::string t;
      const int n = 1 + pick(30);
      for (int i = 0; i < n; ++i) t += char('a' + pick(26));
      std::replace(t.begin(), t.end(), 'h', 'H');
      return t;
    }
  }
}

TEST(GeneratedSequences, EveryCellMatchesLibvterm) {
  // (Seed 111 once made libvterm loop for ever; the seeds stop before it.)
  constexpr int kOps = 400;
  for (unsigned seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    XtermInputModes modes;
    XtermScreen x(modes);
    Reference ref;
    std::string recent, all;
    GeneratorState g;
    x.Feed("\x1b" "7");
    ref.feed("\x1b" "7");
    for (int op = 0; op < kOps; ++op) {
      g.cursorRow = x.cursorRow();
      g.cursorCol = x.cursorCol();
      g.wrapPending = x.wrapPending();
      const std::string piece = RandomPiece(rng, g);
      x.Feed(piece);
      ref.feed(piece);
      recent += piece;
      all += piece;
      if (op % 4 == 3) {
        const std::string diff = Compare(x, ref);
        // XTERM_DUMP=file keeps the failing stream for a closer look.
        if (!diff.empty() && getenv("XTERM_DUMP")) std::ofstream(getenv("XTERM_DUMP"), std::ios::binary) << all;
        ASSERT_EQ(diff, "") << "seed " << seed << " op " << op << ", the last pieces: "
                            << ::testing::PrintToString(recent);
        recent.clear();
      }
    }
  }
}

}  // namespace

#else

TEST(XtermReference, NeedsLibvterm) { GTEST_SKIP() << "libvterm not found at configure time"; }

#endif
