// SPDX-License-Identifier: MIT
// The escape-sequence interpreter, driven through the receive road (ring ->
// pump -> VtInterpreter -> pass-through graphics -> EmitChar). Every table
// row runs twice: all bytes in one tick, and one byte per tick, so the
// framing must carry its state across ticks.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "terminal/pump.h"
#include "engine/screen.h"
#include "render/screen_render.h"
#include "engine/vt.h"
#include "serial/clock.h"
#include "serial/link.h"

namespace {

using namespace std::string_literals;

// Bundles one terminal for the tests: Screen, VtInterpreter and ReceivePump all hold references to
// the same TermState, and the interpreter and pump also hold one to the Link. Members are built in
// declaration order, so st, pal and link exist before anything that refers to them.
struct Term {
  TermState st;
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
  std::unique_ptr<Link> link = std::make_unique<Link>();
  VtInterpreter vt{st, screen, *link};
  ReceivePump pump{st, *link, vt, screen};

  // With split set, each byte is pushed and given its own ByteLoop tick. A sequence then spans
  // many ticks, so the interpreter must keep its partial sequence in state between calls. Without
  // split, all bytes go in at once and ticks run until the ring is empty.
  void Feed(std::string_view bytes, bool split) {
    if (split) {
      for (char c : bytes) {
        link->PushRx(reinterpret_cast<const uint8_t*>(&c), 1);
        pump.ByteLoop(TickMs());
        // Each byte must be consumed in the tick it arrives in. On failure the ASSERT returns only
        // from Feed, not from the calling test.
        ASSERT_TRUE(link->RxEmpty());
      }
    } else {
      // The whole input lands in the ring before the first tick, so one ByteLoop may take many
      // bytes.
      link->PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
      while (!link->RxEmpty()) pump.ByteLoop(TickMs());
    }
  }

  // Row r holds the letter 'A' + r - 1 in every column.
  void Fill() {
    // The tables assume 24 rows of 80 columns. Row 1 is all 'A' and row 24 all 'X', so Sig of an
    // untouched screen equals kFilled.
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) screen.DrawCell(c, r, uint8_t('A' + r - 1));
  }

  // Writes the cursor fields directly, without going through Screen, and leaves CursorMoved as it
  // was.
  void At(int col, int row) {
    st.CursorCol = col;
    st.CursorRow = row;
  }

  // One character per row: its letter when the row is uniform ('.' for
  // blank), '*' when mixed.
  std::string Sig() const {
    // Example: after "ED 0" at column 41 on row 10, that row is 40 'J' then 40 blanks, giving '*'.
    // Rows 11..24 are all blank, giving '.'.
    std::string s;
    for (int r = 1; r <= kRows; ++r) {
      std::string row = screen.gridRow(r);
      char c = row[0];
      // The row is uniform when no character differs from its first one.
      bool uniform = row.find_first_not_of(c) == std::string::npos;
      s += uniform ? (c == ' ' ? '.' : c) : '*';
    }
    return s;
  }

  // Returns the bytes the link holds for sending, up to 256; n is how many it copied. The reports
  // tested here are far shorter.
  std::string Tx() const {
    uint8_t buf[256];
    int32_t n = link->PeekTx(buf, 256);
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
  }
};

std::string Trace(const char* name, bool split) { return std::string(name) + (split ? " (byte by byte)" : " (whole)"); }

// The signature of a filled screen that nothing has changed.
constexpr const char* kFilled = "ABCDEFGHIJKLMNOPQRSTUVWX";

// --- cursor motion ---------------------------------------------------------

struct MotionCase {
  const char* name;
  // Starting cursor column and row, then the scroll region's top and bottom rows set before the
  // input.
  int col0, row0, top, bottom;
  std::string in;
  // Where the cursor must end.
  int col, row;
};

// Column 81 is the pending-wrap column, so CUB from it lands on 80. Above or below the region, CUU
// and CUD stop only at the screen edge. A count of 2147483647, the largest int32, must clamp
// rather than overflow. In the last row, ESC then CR fails as a sequence, but the CR still returns
// the cursor to column 1.
const std::vector<MotionCase> kMotion = {
    {"CUU default", 10, 20, 1, 24, "\e[A", 10, 19},
    {"CUU 0 is 1", 10, 20, 1, 24, "\e[0A", 10, 19},
    {"CUU stops at row 1", 10, 20, 1, 24, "\e[99A", 10, 1},
    {"CUU stops at top margin", 10, 6, 5, 12, "\e[3A", 10, 5},
    {"CUU above region free", 10, 3, 5, 12, "\e[3A", 10, 1},
    {"CUU above region by row+1", 10, 3, 5, 12, "\e[4A", 10, 1},
    {"CUU huge count", 10, 20, 1, 24, "\e[2147483647A", 10, 1},
    {"CUD default", 10, 10, 1, 24, "\e[B", 10, 11},
    {"CUD stops at row 24", 10, 10, 1, 24, "\e[99B", 10, 24},
    {"CUD stops at bottom margin", 10, 10, 5, 12, "\e[5B", 10, 12},
    {"CUD below region free", 10, 14, 5, 12, "\e[5B", 10, 19},
    {"CUD huge count", 10, 10, 1, 24, "\e[2147483647B", 10, 24},
    {"CUF", 10, 10, 1, 24, "\e[5C", 15, 10},
    {"CUF stops at 80", 10, 10, 1, 24, "\e[2147483647C", 80, 10},
    {"CUB", 10, 10, 1, 24, "\e[3D", 7, 10},
    {"CUB to column 1", 10, 10, 1, 24, "\e[99D", 1, 10},
    {"CUB by col+1", 10, 10, 1, 24, "\e[11D", 1, 10},
    {"CUB from pending wrap", 81, 10, 1, 24, "\e[D", 80, 10},
    {"CUP home", 10, 10, 1, 24, "\e[H", 1, 1},
    {"CUP row only", 10, 10, 1, 24, "\e[5H", 1, 5},
    {"CUP row, empty col", 10, 10, 1, 24, "\e[5;H", 1, 5},
    {"CUP empty row", 10, 10, 1, 24, "\e[;10H", 10, 1},
    {"CUP zeros", 10, 10, 1, 24, "\e[0;0H", 1, 1},
    {"CUP clamps", 10, 10, 1, 24, "\e[30;100H", 80, 24},
    {"CUP ignores region", 10, 10, 5, 12, "\e[20;3H", 3, 20},
    {"HVP", 10, 10, 1, 24, "\e[12;40f", 40, 12},
    {"CR after failed lone ESC", 10, 10, 1, 24, "\e\r", 1, 10},
};

TEST(VtMotion, Table) {
  for (const auto& c : kMotion) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.At(c.col0, c.row0);
      t.st.ScrollTop = c.top;
      t.st.ScrollBottom = c.bottom;
      // Cleared so that the check below proves the sequence itself set it.
      t.st.CursorMoved = false;
      t.Feed(c.in, split);
      EXPECT_EQ(t.st.CursorCol, c.col);
      EXPECT_EQ(t.st.CursorRow, c.row);
      EXPECT_TRUE(t.st.CursorMoved);
      EXPECT_FALSE(t.st.SeqOpen);
      // A sequence that succeeds draws nothing on the row the cursor ends on.
      EXPECT_EQ(t.screen.gridRow(c.row), std::string(80, ' ')) << "nothing shown";
    }
  }
}

// --- erase, insert, delete, scroll ----------------------------------------

struct EditCase {
  const char* name;
  int col0, row0, top, bottom;
  // Drawn from column 1, so ICH, DCH and IRM shifts show which characters moved.
  std::string rowText;  // drawn on row0 before the input, when not empty
  std::string in;
  // An empty signature skips the Sig check.
  std::string sig;                               // see Term::Sig
  std::vector<std::pair<int, std::string>> rows;  // full rows that must match
  int col, row;
};

// Exactly 80 characters (10 digits, 26 lower, 10 digits, 26 upper, 8 signs), one per column.
const std::string k80 = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ=+-*/!@#";

std::string Blank(int n) { return std::string(size_t(n), ' '); }
std::string Rep(char c, int n) { return std::string(size_t(n), c); }

const std::vector<EditCase> kEdit = {
    {"ED 2 erases all, cursor stays", 10, 10, 1, 24, "", "\e[2J", std::string(24, '.'), {}, 10, 10},
    {"ED 0 from cursor to end", 41, 10, 1, 24, "", "\e[J", "ABCDEFGHI*..............", {{10, Rep('J', 40) + Blank(40)}}, 41, 10},
    {"ED 0 on row 24", 41, 24, 1, 24, "", "\e[0J", "ABCDEFGHIJKLMNOPQRSTUVW*", {{24, Rep('X', 40) + Blank(40)}}, 41, 24},
    {"ED 1 from start to cursor", 41, 10, 1, 24, "", "\e[1J", ".........*KLMNOPQRSTUVWX", {{10, Blank(41) + Rep('J', 39)}}, 41, 10},
    {"ED 1 on row 1", 5, 1, 1, 24, "", "\e[1J", "*BCDEFGHIJKLMNOPQRSTUVWX", {{1, Blank(5) + Rep('A', 75)}}, 5, 1},
    {"ED 1 at pending wrap", 81, 3, 1, 24, "", "\e[1J", "...DEFGHIJKLMNOPQRSTUVWX", {}, 81, 3},
    {"EL 0", 41, 10, 1, 24, "", "\e[K", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, Rep('J', 40) + Blank(40)}}, 41, 10},
    {"EL 0 at pending wrap erases column 80", 81, 10, 1, 24, "", "\e[K", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, Rep('J', 79) + " "}}, 81, 10},
    {"EL 1", 41, 10, 1, 24, "", "\e[1K", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, Blank(41) + Rep('J', 39)}}, 41, 10},
    {"EL 2", 41, 10, 1, 24, "", "\e[2K", "ABCDEFGHI.KLMNOPQRSTUVWX", {}, 41, 10},
    {"ECH default", 41, 10, 1, 24, "", "\e[X", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, Rep('J', 40) + " " + Rep('J', 39)}}, 41, 10},
    {"ECH 5", 41, 10, 1, 24, "", "\e[5X", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, Rep('J', 40) + Blank(5) + Rep('J', 35)}}, 41, 10},
    {"ECH huge stops at 80", 41, 10, 1, 24, "", "\e[2147483647X", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, Rep('J', 40) + Blank(40)}}, 41, 10},
    {"ICH default", 11, 10, 1, 24, k80, "\e[@", "ABCDEFGHI*KLMNOPQRSTUVWX", {{10, k80.substr(0, 10) + " " + k80.substr(10, 69)}}, 11, 10},
    {"ICH 3", 11, 10, 1, 24, k80, "\e[3@", "", {{10, k80.substr(0, 10) + Blank(3) + k80.substr(10, 67)}}, 11, 10},
    {"ICH huge blanks the rest", 11, 10, 1, 24, k80, "\e[2147483647@", "", {{10, k80.substr(0, 10) + Blank(70)}}, 11, 10},
    {"DCH default", 11, 10, 1, 24, k80, "\e[P", "", {{10, k80.substr(0, 10) + k80.substr(11) + " "}}, 11, 10},
    {"DCH 3", 11, 10, 1, 24, k80, "\e[3P", "", {{10, k80.substr(0, 10) + k80.substr(13) + Blank(3)}}, 11, 10},
    {"DCH at column 80", 80, 10, 1, 24, k80, "\e[P", "", {{10, k80.substr(0, 79) + " "}}, 80, 10},
    {"IRM pushes the row right", 1, 10, 1, 24, k80, "\e[4hXY", "", {{10, "XY" + k80.substr(0, 78)}}, 3, 10},
    {"IRM off overwrites", 1, 10, 1, 24, k80, "\e[4h\e[4lXY", "", {{10, "XY" + k80.substr(2)}}, 3, 10},
    {"IL 2 inside region", 1, 10, 5, 12, "", "\e[2L", "ABCDEFGHI..JMNOPQRSTUVWX", {}, 1, 10},
    {"IL outside region does nothing", 1, 2, 5, 12, "", "\e[2L", kFilled, {}, 1, 2},
    {"IL on row 24", 7, 24, 1, 24, "", "\e[L", "ABCDEFGHIJKLMNOPQRSTUVW.", {}, 7, 24},
    {"DL 2 inside region", 1, 10, 5, 12, "", "\e[2M", "ABCDEFGHIL..MNOPQRSTUVWX", {}, 1, 10},
    {"DL outside region does nothing", 1, 2, 5, 12, "", "\e[2M", kFilled, {}, 1, 2},
    {"DL huge empties the screen", 1, 1, 1, 24, "", "\e[2147483647M", std::string(24, '.'), {}, 1, 1},
    {"LF at bottom margin scrolls region", 1, 10, 5, 10, "", "\n", "ABCDFGHIJ.KLMNOPQRSTUVWX", {}, 1, 10},
    {"LF below region does not scroll", 1, 24, 5, 10, "", "\n", kFilled, {}, 1, 24},
    {"IND inside region moves down", 7, 7, 5, 10, "", "\eD", kFilled, {}, 7, 8},
    {"IND at bottom margin scrolls", 7, 10, 5, 10, "", "\eD", "ABCDFGHIJ.KLMNOPQRSTUVWX", {}, 7, 10},
    {"IND below region scrolls region", 7, 20, 5, 10, "", "\eD", "ABCDFGHIJ.KLMNOPQRSTUVWX", {}, 7, 20},
    {"NEL inside region", 7, 7, 5, 10, "", "\eE", kFilled, {}, 1, 8},
    {"NEL at bottom margin", 7, 10, 5, 10, "", "\eE", "ABCDFGHIJ.KLMNOPQRSTUVWX", {}, 1, 10},
    {"RI inside region moves up", 7, 7, 5, 10, "", "\eM", kFilled, {}, 7, 6},
    {"RI at top margin scrolls down", 7, 5, 5, 10, "", "\eM", "ABCD.EFGHIKLMNOPQRSTUVWX", {}, 7, 5},
    {"RI above region scrolls region", 7, 2, 5, 10, "", "\eM", "ABCD.EFGHIKLMNOPQRSTUVWX", {}, 7, 2},
    {"erase within a passed sequence between text", 1, 1, 1, 24, "", "A\e[2JB", "*.......................", {{1, " B" + Blank(78)}}, 3, 1},
};

TEST(VtEdit, Table) {
  for (const auto& c : kEdit) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.Fill();
      // Puts rowText on the cursor's row after Fill, so that row starts from known distinct
      // characters.
      for (size_t i = 0; i < c.rowText.size(); ++i) t.screen.DrawCell(int(i) + 1, c.row0, uint8_t(c.rowText[i]));
      t.At(c.col0, c.row0);
      t.st.ScrollTop = c.top;
      t.st.ScrollBottom = c.bottom;
      t.Feed(c.in, split);
      if (!c.sig.empty()) {
        EXPECT_EQ(t.Sig(), c.sig);
      }
      // Each listed row must match exactly, all 80 columns.
      for (const auto& [row, text] : c.rows) EXPECT_EQ(t.screen.gridRow(row), text) << "row " << row;
      EXPECT_EQ(t.st.CursorCol, c.col);
      EXPECT_EQ(t.st.CursorRow, c.row);
      EXPECT_FALSE(t.st.SeqOpen);
    }
  }
}

// --- scrolling region ------------------------------------------------------

struct RegionCase {
  const char* name;
  std::string in;
  int top, bottom;
};

// Every case starts from a region of 7..20. A reversed or equal pair, or "\e[;r" with empty
// fields, leaves the region as it was. "\e[r" with no fields resets it to 1..24, and out-of-range
// bounds clamp to the screen.
const std::vector<RegionCase> kRegion = {
    {"set", "\e[5;10r", 5, 10},
    {"reversed leaves it", "\e[5;3r", 7, 20},
    {"equal leaves it", "\e[5;5r", 7, 20},
    {"limits to the screen", "\e[0;30r", 1, 24},
    {"reset", "\e[r", 1, 24},
    {"empty fields", "\e[;r", 7, 20},
};

// The cursor must go home in every case, even when the region stays unchanged.
TEST(VtRegion, SetAndResetAlwaysHomes) {
  for (const auto& c : kRegion) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.st.ScrollTop = 7;
      t.st.ScrollBottom = 20;
      t.At(30, 15);
      t.Feed(c.in, split);
      EXPECT_EQ(t.st.ScrollTop, c.top);
      EXPECT_EQ(t.st.ScrollBottom, c.bottom);
      EXPECT_EQ(t.st.CursorCol, 1);
      EXPECT_EQ(t.st.CursorRow, 1);
      EXPECT_EQ(t.screen.gridRow(1), Blank(80));
    }
  }
}

// With region 20..22, "line" overwrites columns 1..4 of row 22 (V). CR LF at the bottom margin
// scrolls only rows 20..22: T is lost, U rises to 20, the "line" row to 21, and "next" goes on the
// new blank row 22. Rows 23 and 24 keep W and X.
TEST(VtRegion, TextScrollsOnlyTheRegion) {
  Term t;
  t.Fill();
  t.Feed("\e[20;22r\e[22;1Hline\r\nnext", false);
  EXPECT_EQ(t.Sig(), "ABCDEFGHIJKLMNOPQRSU**WX");
  EXPECT_EQ(t.screen.gridRow(21), "line" + Rep('V', 76));
  EXPECT_EQ(t.screen.gridRow(22), "next" + Blank(76));
  EXPECT_EQ(t.st.CursorRow, 22);
}

// --- modes -----------------------------------------------------------------

struct ModeCase {
  const char* name;
  std::string in;
  MouseModes mouse;
  bool cursorVisible, insert;
};

// Tracking (9 is X10, 1000 is Normal) and encoding (1006 is Sgr, 1015 is Urxvt) are kept apart.
// Setting one replaces the other of the same kind. Resetting a mode that is not the current one
// keeps the current one. Ending tracking keeps the encoding.
const std::vector<ModeCase> kModes = {
    {"insert on", "\e[4h", MouseModes{}, true, true},
    {"insert off", "\e[4h\e[4l", MouseModes{}, true, false},
    {"cursor hidden", "\e[?25l", MouseModes{}, false, false},
    {"cursor shown again", "\e[?25l\e[?25h", MouseModes{}, true, false},
    {"X10 mouse", "\e[?9h", MouseModes{MouseTracking::X10, MouseEncoding::Bytes}, true, false},
    {"normal mouse", "\e[?1000h", MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}, true, false},
    {"normal mouse replaces X10", "\e[?9h\e[?1000h", MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}, true, false},
    {"X10 replaces normal", "\e[?1000h\e[?9h", MouseModes{MouseTracking::X10, MouseEncoding::Bytes}, true, false},
    {"normal + SGR encoding", "\e[?1000h\e[?1006h", MouseModes{MouseTracking::Normal, MouseEncoding::Sgr}, true, false},
    {"urxvt replaces SGR encoding", "\e[?1000h\e[?1006h\e[?1015h", MouseModes{MouseTracking::Normal, MouseEncoding::Urxvt}, true, false},
    {"encoding kept when tracking ends", "\e[?1000h\e[?1006h\e[?1000l", MouseModes{MouseTracking::Off, MouseEncoding::Sgr}, true, false},
    {"reset of the other tracking mode keeps", "\e[?9h\e[?1000l", MouseModes{MouseTracking::X10, MouseEncoding::Bytes}, true, false},
    {"reset of the other encoding keeps", "\e[?1015h\e[?1006l", MouseModes{MouseTracking::Off, MouseEncoding::Urxvt}, true, false},
    {"all off", "\e[?9h\e[?1015h\e[?9l\e[?1015l", MouseModes{}, true, false},
};

TEST(VtModes, Table) {
  for (const auto& c : kModes) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.Feed(c.in, split);
      EXPECT_EQ(t.st.MouseMode, c.mouse);
      EXPECT_EQ(t.st.CursorVisible, c.cursorVisible);
      EXPECT_EQ(t.st.InsertMode, c.insert);
      // Mode changes draw nothing.
      EXPECT_EQ(t.screen.gridRow(1), Blank(80));
    }
  }
}

// --- SGR -------------------------------------------------------------------

struct SgrCase {
  const char* name;
  std::string in;
  int32_t fg, bg;
  uint8_t style;
  bool dim, reverse;
};

// Each input starts from green on yellow, bold, with DefaultFg 6.
const std::vector<SgrCase> kSgr = {
    {"bold red on blue", "\e[0m\e[1;31;44m", 1, 4, StyleBold, false, false},
    {"empty resets", "\e[2;7m\e[m", 6, 0, 0, false, false},
    {"0 resets", "\e[4;2;7m\e[0m", 6, 0, 0, false, false},
    {"two empty fields reset", "\e[2;7m\e[;m", 6, 0, 0, false, false},
    {"22 changes nothing", "\e[22m", 2, 3, StyleBold, false, false},
    {"ignored codes", "\e[5;24;27;38;90;107;255m", 2, 3, StyleBold, false, false},
    {"underline adds", "\e[4m", 2, 3, StyleBold | StyleUnderline, false, false},
    {"dim and reverse", "\e[2;7m", 2, 3, StyleBold, true, true},
    {"default colours", "\e[39;49m", 6, 0, StyleBold, false, false},
    {"applied in order", "\e[35;1;0;32m", 2, 0, 0, false, false},
    {"last colour wins", "\e[31;37;40;47m", 7, 7, StyleBold, false, false},
};

// A reset gives foreground DefaultFg (6 here), background 0 and no style. "applied in order": 35,
// then 1, then 0 clears both, and 32 leaves fg 2, bg 0, style 0. Codes outside the handled set
// change nothing.
TEST(VtSgr, Table) {
  for (const auto& c : kSgr) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.st.DefaultFg = 6;
      t.st.CurrentFg = 2;
      t.st.CurrentBg = 3;
      t.st.FontStyle = StyleBold;
      t.Feed(c.in, split);
      EXPECT_EQ(t.st.CurrentFg, c.fg);
      EXPECT_EQ(t.st.CurrentBg, c.bg);
      // Dim and reverse are kept in their own fields, apart from FontStyle.
      EXPECT_EQ(t.st.FontStyle, c.style);
      EXPECT_EQ(t.st.Dim, c.dim);
      EXPECT_EQ(t.st.Reverse, c.reverse);
      EXPECT_EQ(t.screen.gridRow(1), Blank(80));
    }
  }
}

// The colours reach the pixels: a cell's background (its last pixel column,
// past any glyph) shows the bank the attributes choose.
TEST(VtSgr, ColoursReachThePixels) {
  Term t;
  // Three cells on row 1: red on blue, then reverse with green, then reverse and dim with yellow.
  t.Feed("\e[31;44mX\e[0;7;32mY\e[0;2;7;33mZ", false);
  ScreenRenderer view(t.screen);
  const QImage& img = view.render();
  const int w = t.screen.CellWidth(), h = t.screen.CellHeight();
  // col * w - 1 is the last pixel column of 1-based column col, and h - 1 is the cell's bottom
  // pixel row.
  auto background = [&](int col) { return QColor(img.pixel(col * w - 1, h - 1)); };
  // With neither dim nor reverse, the background is expected from the dimmed bank. Reverse alone
  // shows the foreground colour from the normal bank, and reverse with dim takes it from the
  // dimmed bank.
  EXPECT_EQ(background(1), QColor(0, 0, 128)) << "dimmed-bank blue";
  EXPECT_EQ(background(2), QColor(0, 255, 0)) << "reverse: normal-bank green";
  EXPECT_EQ(background(3), QColor(128, 128, 0)) << "reverse and dim: dimmed yellow";
}

// --- save and restore ------------------------------------------------------

TEST(VtSaveRestore, RestoresOncePerSave) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "byte by byte" : "whole");
    Term t;
    // ESC 7 saves position 5;10 and the attributes, then home and reset move away, and ESC 8 must
    // bring both back.
    t.Feed("\e[5;10H\e[1;2;7;31;44m\e7\e[H\e[0m\e8", split);
    EXPECT_EQ(t.st.CursorCol, 10);
    EXPECT_EQ(t.st.CursorRow, 5);
    EXPECT_EQ(t.st.CurrentFg, 1);
    EXPECT_EQ(t.st.CurrentBg, 4);
    EXPECT_EQ(t.st.FontStyle, StyleBold);
    EXPECT_TRUE(t.st.Dim);
    EXPECT_TRUE(t.st.Reverse);

    // A second ESC 8 with no new save must do nothing, so home and reset stay in force.
    t.Feed("\e[H\e[0m\e8", split);
    EXPECT_EQ(t.st.CursorCol, 1);
    EXPECT_EQ(t.st.CursorRow, 1);
    EXPECT_EQ(t.st.CurrentFg, 7);
    EXPECT_FALSE(t.st.Reverse);
    EXPECT_EQ(t.screen.gridRow(1), Blank(80));
  }
}

// With no save, the cursor stays at 4;4, so the 'x' lands in column 4.
TEST(VtSaveRestore, RestoreBeforeSaveDoesNothing) {
  Term t;
  t.At(4, 4);
  t.Feed("\e8x", false);
  EXPECT_EQ(t.screen.gridRow(4), Blank(3) + "x" + Blank(76));
}

// A save made at the pending-wrap column 81 restores to column 80.
TEST(VtSaveRestore, PendingWrapRestoresToColumn80) {
  Term t;
  t.At(81, 3);
  t.Feed("\e7\e[H\e8", false);
  EXPECT_EQ(t.st.CursorCol, 80);
  EXPECT_EQ(t.st.CursorRow, 3);
}

// --- cursor position report ------------------------------------------------

struct ReportCase {
  const char* name;
  int pastePos;
  LinkState conn;
  std::string in;
  std::string sent;
};

// The report is row;column, and reports column 81 while a wrap is pending. Leading zeros are
// accepted here, though "\e[04h" fails. An offline link or a nonzero PastePos sends nothing.
const std::vector<ReportCase> kReport = {
    {"online", 0, LinkState::Online, "\e[6n", "\e[3;81R"},
    {"offline", 0, LinkState::Offline, "\e[6n", ""},
    {"pasting", 5, LinkState::Online, "\e[6n", ""},
    {"leading zeros", 0, LinkState::Online, "\e[006n", "\e[3;81R"},
    {"after moving", 0, LinkState::Online, "\e[12;7H\e[6n", "\e[12;7R"},
};

TEST(VtReport, CursorPositionSentOnlyOnlineAndNotPasting) {
  for (const auto& c : kReport) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.st.PastePos = c.pastePos;
      t.link->ConnState = c.conn;
      t.screen.SetCursor(80, 3);
      // The 'x' lands in column 80 and leaves the cursor at 81 without wrapping.
      t.screen.EmitChar('x');  // to the pending-wrap column 81
      ASSERT_EQ(t.st.CursorCol, 81);
      t.Feed(c.in, split);
      EXPECT_EQ(t.Tx(), c.sent);
      EXPECT_FALSE(t.st.SeqOpen);
      EXPECT_EQ(t.screen.gridRow(3), Blank(79) + "x") << "nothing shown";
      // Row 4 stays blank, so the report neither draws nor wraps.
      EXPECT_EQ(t.screen.gridRow(4), Blank(80));
    }
  }
}

// --- failed sequences ------------------------------------------------------

struct FailCase {
  const char* name;
  std::string in;
  std::string shown;  // row 1 from column 1
};

// A failed sequence is drawn with its ESC bytes left out. A second ESC closes the failed sequence
// and opens none, so "\e[1\e[2J" shows as text. In "colon, then a sequence", "[1:2" fills columns
// 1..4, then the good "\e[3D" moves back to column 2 and "xyz" overwrites from there. In
// "less-than", "\e[2C" skips two cells that keep Fill's 'A'.
const std::vector<FailCase> kFail = {
    {"unknown final", "\e[5x", "[5x"},
    {"ESC inside a sequence", "\e[1\e[2J", "[1[2J"},
    {"unknown ESC command", "\eQ", "Q"},
    {"ESC ESC", "\e\eA", "A"},
    {"intermediate byte", "\e[ q", "[ q"},
    {"private marker", "\e[>c", "[>c"},
    {"unlisted finals", "\e[1E\e[2G\e[S\e[c\e[s\e[u", "[1E[2G[S[c[s[u"},
    {"final outside @..r", "\e[1z\e[1~", "[1z[1~"},
    {"ESC c is no reset", "\ec", "c"},
    {"control byte ends it", "\e[1\t", "[1"},
    {"CUU with two numbers", "\e[1;2A", "[1;2A"},
    {"CUD with ?", "\e[?2B", "[?2B"},
    {"number too big", "\e[2147483648C", "[2147483648C"},
    {"CUP three fields", "\e[1;2;3H", "[1;2;3H"},
    {"CUP private", "\e[?1H", "[?1H"},
    {"ED 3", "\e[3J", "[3J"},
    {"EL 3", "\e[3K", "[3K"},
    {"two modes at once", "\e[?25;1000h", "[?25;1000h"},
    {"empty mode", "\e[h", "[h"},
    {"unknown mode", "\e[?1049h", "[?1049h"},
    {"mode with leading zero", "\e[04h", "[04h"},
    {"SGR private", "\e[?1;2m", "[?1;2m"},
    {"DSR 5", "\e[5n", "[5n"},
    {"DSR empty", "\e[n", "[n"},
    {"region one field", "\e[5r", "[5r"},
    {"region three fields", "\e[1;2;3r", "[1;2;3r"},
    {"text continues after", "\e[5xok", "[5xok"},
    // ":" "<" "=" ">" end a sequence as any other non-parameter byte, also
    // when more than sixteen bytes after the ESC are already stored.
    {"colon ends it", "\e[38:5:200m0123456789abcdef", "[38:5:200m0123456789abcdef"},
    {"greater-than ends it", "\e[>4;1m0123456789abcdef", "[>4;1m0123456789abcdef"},
    {"colon, then a sequence", "\e[1:2\e[3Dxyz0123456789abcdef", "[xyz0123456789abcdef"},
    {"less-than, then a sequence", "\e[<\e[2Cab0123456789abcdef", "[<AAab0123456789abcdef"},
    {"equals, then a sequence", "\e[12=\e[2Cab0123456789abcdef", "[12=AAab0123456789abcdef"},
};

TEST(VtFail, ShownAsText) {
  for (const auto& c : kFail) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(Trace(c.name, split));
      Term t;
      t.Fill();
      t.At(1, 1);
      t.Feed(c.in, split);
      EXPECT_EQ(t.screen.gridRow(1).substr(0, c.shown.size()), c.shown);
      // Rows 2..24 must still hold B..X.
      EXPECT_EQ(t.Sig().substr(1), std::string(kFilled).substr(1)) << "nothing else changed";
      EXPECT_EQ(t.st.CursorRow, 1);
      EXPECT_FALSE(t.st.SeqOpen);
      // A failure must leave no bytes collected for the next sequence.
      EXPECT_TRUE(t.st.SeqBuf.empty());
      EXPECT_EQ(t.st.InsertMode, false);
      EXPECT_EQ(t.st.MouseMode, MouseModes{});
    }
  }
}

// Feed's own return value: the byte alone, nothing while collecting or on
// success, and the whole sequence with its ESC bytes on failure.
TEST(VtFail, FeedReturnsTheWholeSequence) {
  Term t;
  auto feedAll = [&](std::string_view in) {
    std::string out;
    // Concatenates what Feed returns for each byte, the same text that gets drawn.
    for (char c : in) out += t.vt.Feed(uint8_t(c));
    return out;
  };
  EXPECT_EQ(feedAll("a"), "a");
  EXPECT_EQ(feedAll("\e[5"), "");
  EXPECT_TRUE(t.st.SeqOpen);
  EXPECT_EQ(t.st.SeqBuf, "\e[5");
  EXPECT_EQ(feedAll("x"), "\e[5x");
  // The second ESC ends the failed sequence and is returned with it.
  EXPECT_EQ(feedAll("\e[1\e"), "\e[1\e");
  EXPECT_FALSE(t.st.SeqOpen) << "the second ESC does not open a new sequence";
  EXPECT_EQ(feedAll("\e7"), "");
  // ESC then CR fails, and both bytes come back.
  EXPECT_EQ(feedAll("\e\r"), "\e\r");
}

// LastSeqTime is preset to 1; a failed sequence must leave it, and a successful one sets it to at
// least the tick read just before.
TEST(VtFail, LastSeqTimeOnlyOnPass) {
  Term t;
  t.vt.LastSeqTime = 1;
  t.Feed("\e[5x", false);
  EXPECT_EQ(t.vt.LastSeqTime, 1u);
  const uint64_t before = TickMs();
  t.Feed("\e[m", false);
  EXPECT_GE(t.vt.LastSeqTime, before);
}

// --- the 250-byte limit ----------------------------------------------------

TEST(VtLimit, TwoHundredFiftyBytesIsTheLongestSequence) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "byte by byte" : "whole");
    {
      Term t;
      // 2 + 246 + 2 = 250 bytes. Leading zeros still parse as 1, so this is SGR 1.
      t.Feed("\e[" + Rep('0', 246) + "1m", split);  // 250 bytes: SGR 1
      EXPECT_EQ(t.st.FontStyle, StyleBold);
      EXPECT_EQ(t.Sig(), std::string(24, '.'));
    }
    {
      Term t;
      const std::string seq = "\e[" + Rep('0', 247) + "1m";  // 251 bytes
      t.Feed(seq, split);
      EXPECT_EQ(t.st.FontStyle, 0);
      // 250 visible bytes (the ESC is not drawn) fill rows 1..3 and 10 of row 4.
      EXPECT_EQ(t.screen.gridRow(1), "[" + Rep('0', 79));
      EXPECT_EQ(t.screen.gridRow(4), Rep('0', 8) + "1m" + Blank(70));
      EXPECT_FALSE(t.st.SeqOpen);
    }
  }
}

TEST(VtLimit, The251stByteFailsWhateverItIs) {
  Term t;
  std::string out;
  // 2 + 249 = 251 bytes. Feed fails on the 251st byte even though it is a parameter digit.
  const std::string seq = "\e[" + Rep('1', 249);  // 251 bytes, no final byte yet
  for (char c : seq) {
    std::string_view v = t.vt.Feed(uint8_t(c));
    out.append(v.data(), v.size());
  }
  // Across all the calls, Feed returns the whole sequence, ESC included, exactly once.
  EXPECT_EQ(out, seq);
  EXPECT_FALSE(t.st.SeqOpen);
  EXPECT_EQ(t.vt.Feed('Z'), "Z") << "the next byte is plain text";
}

// --- parameter functions ---------------------------------------------------

TEST(VtParams, ParseNum) {
  struct Row {
    std::string params;
    bool ok;
    int32_t value;
  };
  // Empty parses as 0 and leading zeros are skipped. A value past 2147483647, more than one field,
  // or a '?' fails.
  const Row rows[] = {
      {"", true, 0},          {"0", true, 0},           {"007", true, 7},
      {"2147483647", true, 2147483647}, {"00000000002147483647", true, 2147483647},
      {"2147483648", false, 0}, {"99999999999999999999", false, 0},
      {"1;2", false, 0},      {"?25", false, 0},         {";", false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.params);
    // Preset to -99 and checked only on success, since the value after a failure is not asserted.
    int32_t v = -99;
    EXPECT_EQ(ParseNum(r.params, v), r.ok);
    if (r.ok) {
      EXPECT_EQ(v, r.value);
    }
  }
}

TEST(VtParams, CountParams) {
  // Counts semicolon-separated fields, empty ones included, and gives 0 for an empty string. Any
  // '?' gives -1, even after a valid field.
  const std::pair<std::string, int> rows[] = {
      {"", 0}, {"5", 1}, {"1;2;3", 3}, {";", 2}, {"1;;2", 3}, {";;", 3}, {"?1", -1}, {"1;?2", -1},
  };
  for (const auto& [p, n] : rows) EXPECT_EQ(CountParams(p), n) << p;
}

TEST(VtParams, GetParam) {
  struct Row {
    std::string params;
    int n;
    int32_t value;
  };
  // Fields are 1-based. An empty, missing, private or overflowing field gives 0, as does field 0.
  // Fields after an overflowing one still parse.
  const Row rows[] = {
      {"12;;7", 1, 12},       {"12;;7", 2, 0},       {"12;;7", 3, 7},       {"12;;7", 4, 0},
      {"?5", 1, 0},           {"", 1, 0},            {"5", 0, 0},           {"1;2147483648;3", 2, 0},
      {"1;2147483648;3", 3, 3}, {"1;2147483647", 2, 2147483647}, {"1;?2", 2, 0}, {"0042", 1, 42},
  };
  for (const auto& r : rows) EXPECT_EQ(GetParam(r.params, r.n), r.value) << r.params << " field " << r.n;
}

}  // namespace
