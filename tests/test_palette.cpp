// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <string>
#include <vector>

#include "settings/colours.h"
#include "settings/palette_file.h"

namespace {

// Sixteen lines, entry i holding i * 0x010101, written as "$hex".
std::vector<std::string> Ramp() {
  // Each entry is written as "$" plus six hex digits, so entry 10 becomes "$0A0A0A"; the
  // plain-ramp case shows that the loader accepts this "$" form.
  std::vector<std::string> lines;
  for (int i = 0; i < 16; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%06X", i * 0x010101);
    lines.push_back(buf);
  }
  return lines;
}

// This holds the same sixteen values that Ramp() writes, so loading a ramp file with no faults
// must give exactly this palette.
Palette RampPalette() {
  Palette pal{};
  for (int i = 0; i < 16; ++i) pal[size_t(i)] = Rgb(i * 0x010101);
  return pal;
}

// The end marker follows every line, the last one included; the "no end after the last line" case
// trims the final two bytes to test a file without it.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// The first n lines of the ramp.
std::string First(int n) {
  // Truncating the ramp leaves fewer than sixteen entries; First(15) is expected to fail both with
  // and without a trailing empty line.
  auto lines = Ramp();
  lines.resize(size_t(n));
  return Join(lines);
}

// Here text is the whole file, ok is the expected return of LoadPaletteFile, and entry and value
// are compared only when ok is true.
struct PalCase {
  const char* name;
  std::string text;
  bool ok;
  int entry;      // checked entry when ok (-1: none)
  Rgb value;
};

// Nothing is inserted before the replaced line, so line n is still entry n; RampWith(9, "255")
// sets entry 9 to 0x0000FF.
std::string RampWith(int line, const std::string& text) {
  auto lines = Ramp();
  lines[size_t(line)] = text;
  return Join(lines);
}

// The extra lines go in ahead of index before; with one empty line at 4, entry 4 is still
// "$040404" and is read after the gap.
std::string RampInsert(int before, const std::vector<std::string>& extra) {
  auto lines = Ramp();
  lines.insert(lines.begin() + before, extra.begin(), extra.end());
  return Join(lines);
}

class PaletteFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path() const { return dir.path() + "/skelbo.pal"; }
  void Write(const std::string& bytes) { ASSERT_TRUE(WriteBytes(path(), bytes)); }
};

TEST_F(PaletteFile, LineRules) {
  // Together these cases pin down the line rules. Values may be written as "$hex", "0x" hex or
  // decimal. Text after a space, or from byte 8 onward, is ignored. A leading tab is allowed but a
  // leading space is not. A single empty line is skipped, but two in a row fail. Exactly sixteen
  // entries must appear, and lines after the sixteenth are ignored.
  const std::vector<PalCase> cases = {
      {"plain ramp", Join(Ramp()), true, 15, 0x0F0F0F},
      {"LF ends", Join(Ramp(), "\n"), true, 15, 0x0F0F0F},
      {"no end after the last line", Join(Ramp()).substr(0, Join(Ramp()).size() - 2), true, 15, 0x0F0F0F},
      {"comment after a space", RampWith(9, "0x0000FF bright red"), true, 9, 0x0000FF},
      {"decimal", RampWith(9, "255"), true, 9, 0x0000FF},
      {"cut at byte 8", RampWith(9, "0x0000FF\bjunk here"), true, 9, 0x0000FF},
      {"byte 8 after the space", RampWith(9, "255 x\by"), true, 9, 255},
      {"leading tab accepted", RampWith(9, "\t0x0000FF"), true, 9, 0x0000FF},
      {"one empty line skipped", RampInsert(4, {""}), true, 4, 0x040404},
      {"empty lines before several entries", [] {
         auto lines = Ramp();
         // Inserting at 12 before inserting at 2 keeps index 2 pointing at the original entry 2;
         // the first blank then moves to 13, still just before entry 12.
         lines.insert(lines.begin() + 12, "");
         lines.insert(lines.begin() + 2, "");
         return Join(lines);
       }(), true, 15, 0x0F0F0F},
      {"lines after the sixteenth ignored", Join(Ramp()) + "garbage\r\n\r\n\r\n", true, 15, 0x0F0F0F},
      {"leading space", RampWith(3, " 0x000000"), false, -1, 0},
      {"tab is not a separator", RampWith(3, "0x000000\tcomment"), false, -1, 0},
      {"two empty lines", RampInsert(4, {"", ""}), false, -1, 0},
      {"word", RampWith(3, "grey"), false, -1, 0},
      {"empty file", "", false, -1, 0},
      {"fifteen entries", First(15), false, -1, 0},
      {"ends on an empty line", First(15) + "\r\n", false,
       -1, 0},
  };
  for (const auto& c : cases) {
    Write(c.text);
    Palette pal{};
    // The sentinel fill shows whether the loader wrote anything: on success the checked entry must
    // have been overwritten, and on failure the whole palette must equal DefaultPalette.
    pal.fill(0xABCDEF);
    std::vector<std::string> messages;
    EXPECT_EQ(LoadPaletteFile(path(), pal, false, [&](const std::string& m) { messages.push_back(m); }), c.ok)
        << c.name;
    if (c.ok) {
      EXPECT_TRUE(messages.empty()) << c.name;
      EXPECT_EQ(pal[size_t(c.entry)], c.value) << c.name;
    } else {
      // Every failure gives exactly one message, with a carriage return at each end, and must
      // reset all sixteen entries.
      ASSERT_EQ(messages.size(), 1u) << c.name;
      EXPECT_EQ(messages[0], "\r      Error reading .PAL file, using default VT palette      \r");
      EXPECT_EQ(pal, DefaultPalette) << c.name;
    }
  }
}

TEST_F(PaletteFile, WholeRampLoads) {
  // The leading empty line is skipped, so the sixteen ramp lines still fill entries 0 to 15. The
  // nullptr callback is passed on a load that succeeds.
  Write(RampInsert(0, {""}));
  Palette pal = DefaultPalette;
  ASSERT_TRUE(LoadPaletteFile(path(), pal, false, nullptr));
  EXPECT_EQ(pal, RampPalette());
}

TEST_F(PaletteFile, SwapInvertsEntriesZeroAndFifteen) {
  auto lines = Ramp();
  lines[0] = "0x000000";
  lines[15] = "0xFFFFFF";
  Write(Join(lines));
  Palette pal{};
  // With swap set, entries 0 and 15 are inverted after loading, so 0x000000 becomes 0xFFFFFF;
  // entry 1 is left as read.
  ASSERT_TRUE(LoadPaletteFile(path(), pal, true, nullptr));
  EXPECT_EQ(pal[0], 0xFFFFFFu);
  EXPECT_EQ(pal[15], 0x000000u);
  EXPECT_EQ(pal[1], 0x010101u);
}

TEST_F(PaletteFile, FailureWithSwapFallsBackToTheInvertedDefault) {
  Write("nonsense\r\n");
  Palette pal = RampPalette();
  int shown = 0;
  EXPECT_FALSE(LoadPaletteFile(path(), pal, true, [&](const std::string&) { ++shown; }));
  EXPECT_EQ(shown, 1);
  // A failed load with swap set falls back to the inverted default rather than DefaultPalette.
  EXPECT_EQ(pal, DefaultPaletteFor(true));
  EXPECT_EQ(pal[0], 0xFFFFFFu);
  EXPECT_EQ(pal[15], 0x000000u);
}

TEST_F(PaletteFile, UnreadableFileFallsBack) {
  Palette pal = RampPalette();
  int shown = 0;
  // Reading a directory as the palette file fails, and the failure takes the same single-message
  // default path as a malformed file.
  EXPECT_FALSE(LoadPaletteFile(dir.path(), pal, false, [&](const std::string&) { ++shown; }));  // a folder
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(pal, DefaultPalette);
}

TEST(PalettePathTest, BesideTheProgramFile) {
  // The palette path is the program path with ".pal" appended.
  EXPECT_EQ(PalettePath("/opt/skelbo/bin/skelbo"), "/opt/skelbo/bin/skelbo.pal");
}

TEST(FontColour, SwapThenGreenRestores) {
  TermState st;
  Palette pal = DefaultPalette;
  bool swap = false;
  // Choice 8 turns swap on, sets both foregrounds to 7 and inverts entries 0 and 15. The frame
  // colour follows: white while swapped, black afterwards.
  ASSERT_TRUE(SelectFontColour(8, st, pal, swap));
  EXPECT_TRUE(swap);
  EXPECT_EQ(st.DefaultFg, 7);
  EXPECT_EQ(st.CurrentFg, 7);
  EXPECT_EQ(pal[0], 0xFFFFFFu);
  EXPECT_EQ(pal[15], 0x000000u);
  EXPECT_EQ(FrameColour(pal), 0xFFFFFFu);
  EXPECT_EQ(ColourChoice(st, swap), 8);

  // Swap chosen again: un-inverted and inverted, no net change.
  ASSERT_TRUE(SelectFontColour(8, st, pal, swap));
  EXPECT_TRUE(swap);
  EXPECT_EQ(pal, DefaultPaletteFor(true));

  // Choice 2 clears swap, undoes the inversion and makes 2 the foreground.
  ASSERT_TRUE(SelectFontColour(2, st, pal, swap));
  EXPECT_FALSE(swap);
  EXPECT_EQ(st.DefaultFg, 2);
  EXPECT_EQ(st.CurrentFg, 2);
  EXPECT_EQ(pal, DefaultPalette);
  EXPECT_EQ(FrameColour(pal), 0x000000u);
  EXPECT_EQ(ColourChoice(st, swap), 2);
}

TEST(FontColour, SwapKeepsUserColours) {
  // The inversion is relative to what the user chose, not to black/white.
  TermState st;
  Palette pal = DefaultPalette;
  pal[0] = 0x203040;
  pal[15] = 0xE0D0C0;
  bool swap = false;
  SelectFontColour(8, st, pal, swap);
  // Inversion works per channel, 0xFF minus each: 0x20, 0x30 and 0x40 become 0xDF, 0xCF and 0xBF.
  EXPECT_EQ(pal[0], 0xDFCFBFu);
  EXPECT_EQ(pal[15], 0x1F2F3Fu);
  // While swapped, choosing 7 clears swap and inverts the two entries back to what the user set.
  SelectFontColour(7, st, pal, swap);
  EXPECT_EQ(pal[0], 0x203040u);
  EXPECT_EQ(pal[15], 0xE0D0C0u);
}

TEST(FontColour, OutOfRangeChangesNothing) {
  TermState st;
  st.CurrentFg = 3;
  Palette pal = DefaultPalette;
  bool swap = true;
  // Choices 0 and 9 are refused, and neither swap, CurrentFg nor the palette changes.
  EXPECT_FALSE(SelectFontColour(0, st, pal, swap));
  EXPECT_FALSE(SelectFontColour(9, st, pal, swap));
  EXPECT_TRUE(swap);
  EXPECT_EQ(st.CurrentFg, 3);
  EXPECT_EQ(pal, DefaultPalette);
}

TEST(DimMode, ChoicesAndRange) {
  TermState st;
  // Modes 0, 1 and 2 are accepted and stored as Dimming(d). Modes 3 and -1 are refused and leave
  // the previous mode in place.
  for (int d : {1, 2, 0}) {
    EXPECT_TRUE(SelectDimMode(d, st));
    EXPECT_EQ(st.DimMode, Dimming(d));
  }
  st.DimMode = Dimming::Bright2;
  EXPECT_FALSE(SelectDimMode(3, st));
  EXPECT_FALSE(SelectDimMode(-1, st));
  EXPECT_EQ(st.DimMode, Dimming::Bright2);
}

}  // namespace
