// SPDX-License-Identifier: MIT
// The xterm screen on its own: what libvterm does not model or models
// differently from xterm (replies, titles, input modes, DECRQM, history
// rows, change tracking, and the places where xterm and libvterm disagree),
// each against a hand-written expected result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/xterm_screen.h"

namespace {

// Fixture connects each XtermScreen callback to a vector or counter, so a test feeds bytes and
// then inspects what the screen emitted. The lambdas capture this, so a Fixture must stay where it
// was built; a copy's callbacks would still write into the original.
struct Fixture {
  // Declared before x so that modes is constructed first. x is initialised with it, and the tests
  // read input-mode changes back through it.
  XtermInputModes modes;
  XtermScreen x{modes};
  std::vector<std::string> replies, titles;
  std::vector<std::string> history;
  int bells = 0;
  Fixture() {
    x.reply = [this](std::string_view r) { replies.emplace_back(r); };
    x.title = [this](std::string t) { titles.push_back(std::move(t)); };
    x.bell = [this] { ++bells; };
    // The bool argument is ignored. Each scrolled-off row is stored as the text CellsText makes of
    // its n cells, which is what the history test compares.
    x.scrolledOff = [this](const XtermCell* cells, int n, bool) { history.push_back(XtermScreen::CellsText(cells, n)); };
  }
  // replies is cleared before the feed, so the result holds only what this input caused. Several
  // replies are concatenated in order; for example, the two DECRQM queries give
  // "\x1b[?1000;2$y\x1b[?1002;1$y". No reply gives "".
  std::string reply(std::string_view in) {
    replies.clear();
    x.Feed(in);
    std::string all;
    for (auto& r : replies) all += r;
    return all;
  }
};

TEST(XtermReplies, AnswerAsXtermDoes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x1b[c", "\x1b[?62;22c"},
      {"\x1b[0c", "\x1b[?62;22c"},
      {"\x1b[>c", "\x1b[>1;10;0c"},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b[5;10H\x1b[6n", "\x1b[5;10R"},
      {"\x1b[5;10H\x1b[?6n", "\x1b[?5;10R"},
      // Origin mode reports the row inside the region.
      {"\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
      // A pending wrap still reports the last column.
      {"\x1b[1;75Hxxxxxx\x1b[6n", "\x1b[1;80R"},
      {"\x1b[18t", "\x1b[8;24;80t"},
      {"\x1b[14t", ""},
      {"\x1b[?2004$p", "\x1b[?2004;2$y"},
      {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"\x1b[?7$p", "\x1b[?7;1$y"},
      {"\x1b[?25l\x1b[?25$p", "\x1b[?25;2$y"},
      {"\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;1$y"},
      {"\x1b[?1002h\x1b[?1000$p\x1b[?1002$p", "\x1b[?1000;2$y\x1b[?1002;1$y"},
      {"\x1b[?1006h\x1b[?1006$p", "\x1b[?1006;1$y"},
      {"\x1b[?9999$p", "\x1b[?9999;0$y"},
      {"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
      {"\x1b[20$p", "\x1b[20;2$y"},
      {"\x1bZ", "\x1b[?62;22c"},
  };
  // A fresh Fixture for each case keeps modes set by one input (for example ?2004h) from leaking
  // into the next. In the pending-wrap case, CUP to column 75 and six x's fill columns 75 to 80.
  // The sixth x leaves a wrap pending rather than moving to 81, so CPR reports 80.
  for (const auto& c : cases) {
    Fixture f;
    // The input is printed through PrintToString so a failure shows the escape bytes escaped
    // rather than raw.
    EXPECT_EQ(f.reply(c.in), c.out) << ::testing::PrintToString(std::string(c.in));
  }
}

TEST(XtermTitles, OscSetsTheCleanedTitle) {
  Fixture f;
  f.x.Feed("\x1b]0;board: ~\x07");
  f.x.Feed("\x1b]2;with\x01" "controls\x7f\x1b\\");
  f.x.Feed("\x1b]1;icon only\x07");             // the icon name: no title
  f.x.Feed("\x1b]52;c;aGVsbG8=\x07");          // other OSC: ignored
  f.x.Feed("\x1b]2;caf\xc3\xa9 \xe6\xbc\xa2\x07");  // UTF-8 kept
  // 300 characters go in; the expected title at index 3 is cut to 128.
  f.x.Feed("\x1b]2;" + std::string(300, 'a') + "\x07");
  f.x.Feed("\x1b]2;split");
  f.x.Feed(" title\x1b");
  f.x.Feed("\\");
  // CAN ends the OSC without setting a title. The bytes after it are printed, which is why row 0
  // reads "after".
  f.x.Feed("\x1b]2;cancelled\x18" "after");
  // Only OSC 0, the cleaned OSC 2, the UTF-8 one, the long one and the split one count. ASSERT
  // stops the test before indexing if the count differs.
  ASSERT_EQ(f.titles.size(), 5u);
  EXPECT_EQ(f.titles[0], "board: ~");
  EXPECT_EQ(f.titles[1], "withcontrols");
  EXPECT_EQ(f.titles[2], "caf\xc3\xa9 \xe6\xbc\xa2");
  EXPECT_EQ(f.titles[3], std::string(128, 'a'));
  EXPECT_EQ(f.titles[4], "split title");
  // Nothing of the strings reached the screen except what followed CAN.
  EXPECT_EQ(f.x.rowText(0), "after");
}

TEST(XtermModes, SequencesSetTheInputModes) {
  Fixture f;
  f.x.Feed("\x1b[?1h\x1b=\x1b[?2004h\x1b[?1003h\x1b[?1006h");
  EXPECT_TRUE(f.modes.appCursorKeys);
  EXPECT_TRUE(f.modes.appKeypad);
  EXPECT_TRUE(f.modes.bracketedPaste);
  EXPECT_EQ(f.modes.mouse, XtermMouseTracking::AnyEvent);
  EXPECT_EQ(f.modes.mouseEncoding, XtermMouseEncoding::Sgr);
  f.x.Feed("\x1b[?1015h");
  EXPECT_EQ(f.modes.mouseEncoding, XtermMouseEncoding::Urxvt);
  // 1015 put Urxvt encoding in force. Resetting 1006, which is not the current encoding, leaves
  // Urxvt in place.
  f.x.Feed("\x1b[?1006l");  // not the one in force: no change
  EXPECT_EQ(f.modes.mouseEncoding, XtermMouseEncoding::Urxvt);
  f.x.Feed("\x1b[?9h");
  EXPECT_EQ(f.modes.mouse, XtermMouseTracking::X10);
  // Both modes are set in one sequence. The mouse mode afterwards is ButtonEvent, the mode of
  // 1002.
  f.x.Feed("\x1b[?1000;1002h");
  EXPECT_EQ(f.modes.mouse, XtermMouseTracking::ButtonEvent);
  f.x.Feed("\x1b[?1000l");  // any tracking mode reset turns tracking off
  EXPECT_EQ(f.modes.mouse, XtermMouseTracking::Off);
  f.x.Feed("\x1b>\x1b[?1l");
  EXPECT_FALSE(f.modes.appKeypad);
  EXPECT_FALSE(f.modes.appCursorKeys);
  // RIS comes after app cursor keys and bracketed paste were set, so the two checks below show it
  // clearing set modes, not unchanged defaults.
  f.x.Feed("\x1b[?1h\x1b[?2004h\x1b" "c");  // RIS resets them
  EXPECT_EQ(f.modes.appCursorKeys, false);
  EXPECT_EQ(f.modes.bracketedPaste, false);
}

TEST(XtermModes, CursorVisibilityAndShape) {
  Fixture f;
  EXPECT_TRUE(f.x.cursorVisible());
  EXPECT_EQ(f.x.cursorShape(), XtermCursorShape::Block);
  EXPECT_TRUE(f.x.cursorBlinks());
  // DECSCUSR 4 selects a steady underline, so blinking turns off along with the shape change.
  f.x.Feed("\x1b[?25l\x1b[4 q");
  EXPECT_FALSE(f.x.cursorVisible());
  EXPECT_EQ(f.x.cursorShape(), XtermCursorShape::Underline);
  EXPECT_FALSE(f.x.cursorBlinks());
  f.x.Feed("\x1b[5 q");
  EXPECT_EQ(f.x.cursorShape(), XtermCursorShape::Bar);
  EXPECT_TRUE(f.x.cursorBlinks());
  // Parameter 9 is rejected and cursorStyle stays 5, the value set just before.
  f.x.Feed("\x1b[9 q");  // out of range: kept
  EXPECT_EQ(f.x.cursorStyle(), 5);
  // DECSTR undoes the ?25l from earlier and shows the cursor again.
  f.x.Feed("\x1b[!p");
  EXPECT_TRUE(f.x.cursorVisible());
}

using Lines = std::vector<std::string>;

// Where xterm and libvterm disagree, the xterm screen follows xterm.
TEST(XtermScreenRules, FollowXtermWhereLibvtermDiffers) {
  // row and col are the expected zero-based cursor position. rows lists expected texts from row 0
  // down; an empty list checks no rows.
  const struct {
    const char* name;
    std::string in;
    Lines rows;
    int row, col;
  } cases[] = {
      {"DECALN fills with E and homes the cursor", "ab\x1b[5;5H\x1b#8",
       Lines{std::string(80, 'E'), std::string(80, 'E')}, 0, 0},
      {"IL returns to the first column", "abc\r\ndef\x1b[1;3H\x1b[L", Lines{"", "abc", "def"}, 0, 0},
      {"DL returns to the first column", "abc\r\ndef\x1b[1;3H\x1b[M", Lines{"def", ""}, 0, 0},
      {"CUD stops at the bottom margin", "\x1b[2;4r\x1b[4;1H\x1b[5Bx", Lines{"", "", "", "x"}, 3, 1},
      {"CNL stops at the bottom margin", "\x1b[2;4r\x1b[3;5H\x1b[5Ex", Lines{"", "", "", "x"}, 3, 1},
      {"ICH outside the region still inserts", "\x1b[2;4r\x1b[10;1Habc\x1b[10;1H\x1b[2@", Lines{}, 9, 0},
      {"narrow over the left half of a wide character", "\xe6\xbc\xa2\xe5\xad\x97\r|", Lines{"| \xe5\xad\x97"}, 0, 1},
      {"narrow over the right half of a wide character", "\xe6\xbc\xa2\xe5\xad\x97\x1b[1;2H|",
       Lines{" |\xe5\xad\x97"}, 0, 2},
      {"wide character in the last column wraps first", std::string(79, '.') + "\xe6\xbc\xa2",
       Lines{std::string(79, '.'), "\xe6\xbc\xa2"}, 1, 2},
      {"wide character filling the last two columns keeps the cursor there",
       std::string(78, '.') + "\xe6\xbc\xa2", Lines{std::string(78, '.') + "\xe6\xbc\xa2"}, 0, 79},
      {"EL forgets a pending wrap", std::string(80, 'x') + "\x1b[Ky", Lines{std::string(79, 'x') + "y", ""}, 0, 79},
      {"REP in insert mode inserts", "abc\r\x1b[4hx\x1b[2b", Lines{"xxxabc"}, 0, 3},
      {"DECSTR resets the character sets", "\x1b(0\x1b[!pq", Lines{"q"}, 0, 1},
      {"DECRC restores the character sets", "\x1b" "7\x1b(0q\x1b" "8q", Lines{"q"}, 0, 1},
      {"DEC graphics less-or-equal", "\x1b(0yz\x1b(B", Lines{"\xe2\x89\xa4\xe2\x89\xa5"}, 0, 2},
      {"47 switches without clearing", "main\x1b[?47halt\x1b[?47l", Lines{"main"}, 0, 7},
      {"1047 clears the alternate screen on leaving",
       "\x1b[?1047halt\x1b[?1047l\x1b[?47h", Lines{""}, 0, 3},
  };
  // For example, 79 dots fill columns 0 to 78, and the wide character does not fit in the single
  // column 79. It goes to row 1, columns 0 and 1, leaving the cursor at (1, 2). With 78 dots it
  // fills columns 78 and 79, and the cursor stays at 79.
  for (const auto& c : cases) {
    Fixture f;
    f.x.Feed(c.in);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(f.x.rowText(int(r)), c.rows[r]) << c.name << " row " << r;
    EXPECT_EQ(f.x.cursorRow(), c.row) << c.name;
    EXPECT_EQ(f.x.cursorCol(), c.col) << c.name;
  }
  // The ICH case lists no rows, so its row is checked here. Row 10 is outside the 2;4 region, yet
  // two blanks are inserted at column 0: "abc" becomes "  abc" at index 9.
  Fixture ich;
  ich.x.Feed("\x1b[2;4r\x1b[10;1Habc\x1b[10;1H\x1b[2@");
  EXPECT_EQ(ich.x.rowText(9), "  abc");
}

TEST(XtermScreenRules, MalformedInputNeverShowsAsTextNorLosesSync) {
  const struct {
    const char* name;
    std::string in;
    std::string row0;
  } cases[] = {
      {"lone continuation byte", "a\x80" "b", "a\xef\xbf\xbd" "b"},
      {"cut-short sequence then ASCII", "a\xe6\xbc" "b", "a\xef\xbf\xbd" "b"},
      {"overlong form", "\xc0\xaf" "b", "\xef\xbf\xbd\xef\xbf\xbd" "b"},
      {"surrogate", "\xed\xa0\x80" "b", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80" "b", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b"},
      {"control inside a character", "\xe6\xbc\r" "b", "b"},
      {"unknown CSI", "a\x1b[5;6~b\x1b[?1;2;3zc", "abc"},
      {"private marker in the middle", "a\x1b[1?2hb", "ab"},
      {"unknown ESC", "a\x1b" "Fb\x1b%Gc", "abc"},
      {"DCS, APC, PM and SOS", "a\x1bPq#0;2;0;0;0\x1b\\b\x1b_apc\x07" "c\x1b^pm\x1b\\d\x1bXsos\x1b\\e", "abcde"},
      {"CAN aborts a sequence", "a\x1b[3\x18" "1mb", "a1mb"},
      {"SUB aborts a sequence", "a\x1b[\x1a" "2Jb", "a2Jb"},
      {"C0 inside CSI acts and the sequence goes on", "ab\x1b[\b2@c", "ac b"},
      {"too many parameters", "a\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18mb", "ab"},
      {"huge parameter", "a\x1b[99999999999Cb", std::string("a") + std::string(78, ' ') + "b"},
      {"board graphics bytes are ignored controls", "a\x10" "b\x11" "c", "abc"},
      {"C1 control as UTF-8 (CSI)", "a\xc2\x9b" "2Cb", "a  b"},
  };
  // Each input is checked twice, whole and one byte per Feed. Decoder and parser state must
  // therefore survive every split point.
  for (const auto& c : cases) {
    Fixture f;
    f.x.Feed(c.in);
    EXPECT_EQ(f.x.rowText(0), c.row0) << c.name;
    // Each byte alone gives the same screen.
    Fixture g;
    // A view of the single local byte b, valid only for the duration of this Feed call.
    for (char b : c.in) g.x.Feed(std::string_view(&b, 1));
    EXPECT_EQ(g.x.rowText(0), c.row0) << c.name << " byte by byte";
  }
}

TEST(XtermScreenCells, CharacterColoursAndAttributes) {
  Fixture f;
  // The cells run A through H in columns 0 to 7, then e with three combining marks in column 8.
  // The marks take no column, so the cursor ends at 9.
  f.x.Feed("\x1b[1;2;3;4;5;7;8;9;31;42mA\x1b[22;23;24;25;27;28;29mB\x1b[38;5;208;48;2;1;2;3mC"
           "\x1b[38:2::10:20:30mD\x1b[38:2:40:50:60mE\x1b[0;95;105mF\x1b[4:0mG\x1b[39;49mH"
           "e\xcc\x81\xcc\x88\xcc\xa3");
  const XtermCell& a = f.x.cell(0, 0);
  EXPECT_EQ(a.ch, U'A');
  EXPECT_EQ(a.attrs, XtermBold | XtermFaint | XtermItalic | XtermUnderline | XtermBlink | XtermInverse |
                         XtermInvisible | XtermStrike);
  EXPECT_EQ(a.fg, XtermColor::Palette(1));
  EXPECT_EQ(a.bg, XtermColor::Palette(2));
  // SGR 22 to 29 clear every attribute A had, leaving 0.
  EXPECT_EQ(f.x.cell(0, 1).attrs, 0);
  EXPECT_EQ(f.x.cell(0, 2).fg, XtermColor::Palette(208));
  EXPECT_EQ(f.x.cell(0, 2).bg, XtermColor::Rgb(1, 2, 3));
  EXPECT_EQ(f.x.cell(0, 3).fg, XtermColor::Rgb(10, 20, 30));
  EXPECT_EQ(f.x.cell(0, 4).fg, XtermColor::Rgb(40, 50, 60));
  // SGR 95 and 105 are bright magenta, palette 13 for both foreground and background.
  EXPECT_EQ(f.x.cell(0, 5).fg, XtermColor::Palette(13));
  EXPECT_EQ(f.x.cell(0, 5).bg, XtermColor::Palette(13));
  EXPECT_EQ(f.x.cell(0, 6).attrs & XtermUnderline, 0);
  EXPECT_TRUE(f.x.cell(0, 7).fg.isDefault());
  const XtermCell& e = f.x.cell(0, 8);
  EXPECT_EQ(e.ch, U'e');
  EXPECT_EQ(e.marks[0], U'\u0301');
  EXPECT_EQ(e.marks[1], U'\u0308');  // a third mark is dropped
  EXPECT_EQ(f.x.cursorCol(), 9);
  // Cube entry 196 is 16 + 36*5, full red and no green or blue.
  EXPECT_EQ(XtermPaletteRgb(196), 0xFF0000u);
  // Grey ramp entry 244 is 8 + 10*(244-232) = 128 on each channel.
  EXPECT_EQ(XtermPaletteRgb(244), 0x808080u);
  EXPECT_EQ(XtermPaletteRgb(12), 0x5C5CFFu);
}

TEST(XtermScreenHistory, RowsLeavingTheMainScreenTopAreKept) {
  Fixture f;
  for (int i = 0; i < 30; ++i) f.x.Feed("line " + std::to_string(i) + "\r\n");
  ASSERT_EQ(f.history.size(), 7u);
  EXPECT_EQ(f.history[0], "line 0");
  EXPECT_EQ(f.history[6], "line 6");
  // A region below the top, DL and the alternate screen keep nothing.
  f.x.Feed("\x1b[5;20r\x1b[20;1H\n\n\x1b[r\x1b[1;1H\x1b[3M\x1b[?1049h\x1b[24;1H\n\n\n\x1b[?1049l");
  EXPECT_EQ(f.history.size(), 7u);
  // SU over the whole screen keeps its rows.
  f.x.Feed("\x1b[2S");
  EXPECT_EQ(f.history.size(), 9u);
  // ED 3 asks for the kept rows to be forgotten and leaves the screen.
  f.x.historyCleared = [&] { f.history.clear(); };
  f.x.Feed("\x1b[1;1Hkeep\x1b[3J");
  EXPECT_TRUE(f.history.empty());
  EXPECT_EQ(f.x.rowText(0).substr(0, 4), "keep");
}

TEST(XtermScreenTracking, DirtyRowsAndBell) {
  Fixture f;
  f.x.clearDirty();
  f.x.Feed("\x1b[3;1Hx\x07");
  // CUP 3;1 is zero-based row 2. Only that row's bit is set; the bell marks nothing.
  EXPECT_EQ(f.x.dirtyRows(), 1u << 2);
  EXPECT_EQ(f.bells, 1);
  f.x.clearDirty();
  f.x.Feed("\x1b[?1049h");
  // Entering the alternate screen marks every one of the kRows rows.
  EXPECT_EQ(f.x.dirtyRows(), (1u << kRows) - 1);
  EXPECT_TRUE(f.x.altScreen());
  f.x.clearDirty();
  // A title and a cursor move change no cell, so the mask stays 0.
  f.x.Feed("\x1b]0;t\x07\x1b[5;5H");  // nothing on the screen changed
  EXPECT_EQ(f.x.dirtyRows(), 0u);
}

TEST(XtermScreenText, RowTextKeepsCharactersOnce) {
  Fixture f;
  // The wide character's second cell holds width 0 and is not repeated in the text. Trailing
  // spaces are dropped, so row 1, which holds only three spaces, reads "". The DEC line-drawing
  // letters come out as their Unicode characters.
  f.x.Feed("a\xe6\xbc\xa2" "e\xcc\x81\x1b(0lqk\x1b(B  \r\n   ");
  EXPECT_EQ(f.x.rowText(0), "a\xe6\xbc\xa2" "e\xcc\x81\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90");
  EXPECT_EQ(f.x.rowText(1), "");
  EXPECT_EQ(f.x.cell(0, 1).width, 2);
  EXPECT_EQ(f.x.cell(0, 2).width, 0);
}

}  // namespace
